#include "run/child.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

// Standard input, read unbuffered by the C library: first by the main
// thread (the request), then by the thread that waits for limits.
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

// How many systems of its range the child is still to scan, from the
// range's start; the parent lowers it. Outlives main: the thread that sets
// it may still wait for input as the process ends.
std::atomic<std::size_t> range_limit{static_cast<std::size_t>(-1)};

void take_limits(StandardInput *input) {
    for (;;) {
        std::vector<std::string> words;
        std::size_t systems = 0;
        // The end of the input (the parent is done with us) or anything
        // but a limit: no more systems.
        bool limited = read_request([input] { return input->next_byte(); }, words) &&
                       take_limit(words, systems);
        if (!limited) systems = 0;
        std::size_t now = range_limit.load();
        while (systems < now && !range_limit.compare_exchange_weak(now, systems)) {
        }
        if (!limited) return;
    }
}

int outcome_code(SystemOutcome outcome) {
    switch (outcome) {
    case SystemOutcome::Processed:
        return child_processed;
    case SystemOutcome::NotFound:
        return child_not_found;
    case SystemOutcome::Failed:
        break;
    }
    return child_failed;
}

} // namespace

int run_item_child(int argc, const char *const *argv, const FileOpener &files) {
    // argv: program, item_child_argument, parent id; the request that
    // child_request() makes comes on standard input.
    if (argc != 3) return 2;
    binary_standard_streams();
    end_with_parent(std::strtoul(argv[2], nullptr, 10));
    RunContext ctx;
    ctx.list_run = true;
    // Never freed: the thread that waits for limits keeps reading it.
    auto *input = new StandardInput;
    std::vector<std::string> words;
    std::string systems, label_selector, boundary;
    if (!read_request([input] { return input->next_byte(); }, words) ||
        !take_child_request(words, ctx, systems, label_selector, boundary))
        return 2;
    std::thread(take_limits, input).detach();

    console_collect();
    // The parent's document is open: a fatal error closes it.
    console_write("", true);
    bool have_folder = false, loaded = false;
    for (std::size_t done = 0; !systems.empty() && done < range_limit.load(); ++done) {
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
            // scan_system ends its session and empties the folder for the
            // next system, as in the sequential loop.
            outcome = outcome_code(scan_system(ctx, entry, label_selector, files, [] {}));
        } catch (const NumberedError &) {
            outcome = child_failed;
            finish_session(*ctx.folder, true);
        }
        console_write(response_trailer(boundary, outcome));
        console_flush();
    }
    remove_run_folder(*ctx.folder, false);
    std::fflush(stdout);
    return 0;
}
