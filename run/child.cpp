#include "run/child.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/numbered_error.h"
#include "output/console.h"
#include "rfc/run_folder.h"
#include "run/child_protocol.h"
#include "run/children.h"
#include "run/list.h"
#include "run/single.h"

namespace {

// Standard input, read by a thread of its own without the C library's
// buffer.
struct StandardInput {
    char buffer[4096];
    std::size_t at = 0, end = 0;
    int next_byte() {
        if (at == end) {
            end = read_standard_input(buffer, sizeof buffer);
            at = 0;
            if (end == 0) return EOF;
        }
        return static_cast<unsigned char>(buffer[at++]);
    }
};

// What the thread that reads standard input has taken from it: the
// requests in order, and whether the input has ended. Outlives main: that
// thread may still wait for input as the process ends.
struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::vector<std::string>> requests;
    bool ended = false;
    // How many systems of the current range the child is still to scan,
    // from the range's start; a limit lowers it, the next request resets it.
    std::atomic<std::size_t> range_limit{static_cast<std::size_t>(-1)};
};

void read_input(StandardInput *input, Inbox *inbox) {
    for (;;) {
        std::vector<std::string> words;
        std::size_t systems = 0;
        if (!read_request([input] { return input->next_byte(); }, words)) {
            // The end of the input (the parent is done with us) or a broken
            // block: no more systems.
            std::lock_guard<std::mutex> hold(inbox->lock);
            inbox->ended = true;
            inbox->range_limit = 0;
            inbox->arrived.notify_all();
            return;
        }
        if (take_limit(words, systems)) {
            std::size_t now = inbox->range_limit.load();
            while (systems < now && !inbox->range_limit.compare_exchange_weak(now, systems)) {
            }
            continue;
        }
        // The parent sends a request only after the last range's end, so
        // every limit before it was of that range.
        std::lock_guard<std::mutex> hold(inbox->lock);
        inbox->range_limit = static_cast<std::size_t>(-1);
        inbox->requests.push_back(std::move(words));
        inbox->arrived.notify_all();
    }
}

// The next request, or false once the input has ended without one.
bool next_request(Inbox &inbox, std::vector<std::string> &words) {
    std::unique_lock<std::mutex> hold(inbox.lock);
    inbox.arrived.wait(hold, [&] { return inbox.ended || !inbox.requests.empty(); });
    if (inbox.requests.empty()) return false;
    words = std::move(inbox.requests.front());
    inbox.requests.pop_front();
    return true;
}

} // namespace

int run_item_child(int argc, const char *const *argv, const FileOpener &files) {
    // argv: program, item_child_argument, parent id; the requests that
    // child_request() makes come on standard input.
    if (argc != 3) return 2;
    binary_standard_streams();
    end_with_parent(std::strtoul(argv[2], nullptr, 10));
    RunContext ctx;
    ctx.list_run = true;
    // Never freed: the thread that reads them may outlive main.
    auto *input = new StandardInput;
    auto *inbox = new Inbox;
    std::thread(read_input, input, inbox).detach();

    console_collect();
    // The parent's document is open: a fatal error closes it.
    console_write("", true);
    bool have_folder = false, loaded = false;
    int exit_code = 0;
    std::vector<std::string> words;
    while (next_request(*inbox, words)) {
        std::string systems, label_selector, boundary;
        if (!take_child_request(words, ctx, systems, label_selector, boundary)) {
            exit_code = 2;
            break;
        }
        for (std::size_t done = 0; !systems.empty() && done < inbox->range_limit.load(); ++done) {
            std::string entry = take_entry(systems);
            int outcome = child_failed;
            try {
                if (!have_folder) {
                    create_run_folder(*ctx.folder, false); // the parent has swept
                    have_folder = true;
                }
                if (!loaded) {
                    load_library(ctx);
                    loaded = true;
                }
                // scan_system ends its session and empties the folder for
                // the next system, as in the sequential loop.
                outcome = outcome_code(scan_system(ctx, entry, label_selector, files, [] {}));
            } catch (const NumberedError &) {
                outcome = child_failed;
                finish_session(*ctx.folder, true);
            }
            console_write(response_trailer(boundary, outcome));
            console_flush();
        }
        console_write(response_trailer(boundary, child_range_end));
        console_flush();
    }
    remove_run_folder(*ctx.folder, false);
    std::fflush(stdout);
    return exit_code;
}
