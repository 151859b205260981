#pragma once
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/logon_profile.h"
#include "run/context.h"
#include "run/list.h"

// A request to a child is a list of byte strings (any bytes, empty ones
// too) in one block: the number of words in decimal on the first line, then
// each word in lowercase hexadecimal on a line of its own, every line ended
// by "\n". The count tells where the block ends, so that a reader needs no
// end of input after it. Readers refuse blocks of more than
// max_request_words words or max_request_bytes bytes.
constexpr std::size_t max_request_words = 64;
constexpr std::size_t max_request_bytes = 1024 * 1024;
std::string encode_request(const std::vector<std::string> &words);

// Decodes block, which must be exactly one whole request: false (words
// then undefined) when it is truncated, malformed, too large, or followed
// by anything.
bool decode_request(const std::string &block, std::vector<std::string> &words);

// Reads one request, byte by byte from next_byte (EOF at the end of the
// input), up to the end of its last line and no further; false as
// decode_request, or when the input ends or fails before the block is
// whole. The second form reads from a stream.
bool read_request(const std::function<int()> &next_byte, std::vector<std::string> &words);
bool read_request(std::FILE *in, std::vector<std::string> &words);

// A child's outcomes for a system, as its answer gives them; 1 is a fatal
// RFC error, whose answer is the child's last output: the child has ended
// with that exit code, and no trailer follows. After the last answer of its
// range the child writes one more trailer, child_range_end, with no output
// before it, and waits for its next request.
constexpr int child_processed = 0, child_fatal = 1, child_failed = 3, child_not_found = 4,
              child_range_end = 5;
// The outcome for a system's scan.
int outcome_code(SystemOutcome outcome);

// What a child is to do, as the words of its request: its range, the
// systems of the list from one entry on ("A.P00#B.P00#...", scanned in this
// order), the list's label selector, the labels carried over to the first
// of them from the profiles before it in the list (never the password;
// none when carried is null: a child whose range begins where its last one
// ended keeps the labels it holds, as the run one after the other does), the
// run's values (the limits file's path and text among them: the parent has
// read it), and the boundary that ends each of the child's answers. They
// reach the child through its standard input: a command line is open to
// every local user, and these name the systems, users and options that the
// profiles keep to the sensor's account. A child takes one request after
// another, each when the last range has ended, and ends when its input
// does.
std::vector<std::string> child_request(const RunContext &ctx, const std::string &systems,
                                       const std::string &label_selector,
                                       const LogonParameters *carried, const std::string &boundary);

// The child's side: sets ctx's run values and carried labels (when the
// request has them) from the words of a request, and systems,
// label_selector and boundary; false when the words are not a request
// child_request could have made.
bool take_child_request(const std::vector<std::string> &words, RunContext &ctx,
                        std::string &systems, std::string &label_selector, std::string &boundary);

// After a request, the parent may shorten its range while the child works
// on it: a block of one word, the number of systems from the range's start
// that the child is still to scan (the others went to another child). The
// child reads it before it starts each system; a limit that comes after
// the range has ended is of no more use and ignored. limit_request makes
// it; take_limit reads it, false for any other words.
std::string limit_request(std::size_t systems);
bool take_limit(const std::vector<std::string> &words, std::size_t &systems);

// A child's answer for one system is what the run prints for it, byte for
// byte, then a trailer: the request's boundary, ":", the outcome's digit
// and "\n"; the next system's answer follows. The printed text may hold
// any bytes (values from profiles and from SAP), so no fixed mark could end
// it; the boundary is drawn at random for each request (boundary_size
// lowercase hexadecimal digits, no border: no beginning of it is also its
// end), so that no profile, list or system can hold it, as MIME's
// multipart boundaries do.
constexpr std::size_t boundary_size = 32;
std::string new_boundary();
bool is_boundary(const std::string &text);
std::string response_trailer(const std::string &boundary, int outcome);

// What has come of the next answer so far (received: every byte since the
// last whole answer). Partial: the trailer has not come (whole or in part);
// output is everything received, which is the answer when the child ends
// here with child_fatal. Whole: output and outcome are the answer's, and
// the answer with its trailer is received's first used bytes (what follows
// belongs to the next answer). Malformed: a trailer with another outcome.
enum class ResponseState { Partial, Whole, Malformed };
ResponseState read_response(const std::string &received, const std::string &boundary,
                            std::string &output, int &outcome, std::size_t &used);
