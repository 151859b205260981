#include "run/parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/numbered_error.h"
#include "common/system.h"
#include "output/console.h"
#include "rfc/run_folder.h"
#include "run/child.h"
#include "run/child_protocol.h"
#include "run/children.h"
#include "run/deadline.h"
#include "run/list.h"

namespace {

using Clock = std::chrono::steady_clock;

// When a child's range is split (see Scheduler::slow_child): the patience
// is twice the longest that a system which was processed took so far,
// within these bounds, not counting a child's first system, which waits for
// the child's start; until one has been processed so, the first. A healthy
// system takes 1-5 ms natively and 50-100 ms in the 32-bit build under
// emulation, while a child's start with its first system takes 5-20 ms
// natively, up to about 250 ms under Wine and seconds under emulation (a
// first patience of 100 ms started 2-3 children for a healthy list under
// Wine on a loaded 2-core machine); a system that keeps a child waiting
// takes seconds (the connect limit, the library's receive wait): after
// twice the longest healthy time, a child that has not answered is on such
// a system, and the systems behind it in its range wait for the patience.
constexpr auto first_patience = std::chrono::milliseconds(300);
constexpr auto least_patience = std::chrono::milliseconds(50);
constexpr auto most_patience = std::chrono::milliseconds(1000);
// A child takes the list in ranges from its front: one system first, then
// twice as many as last time, up to this many, so that a healthy list
// costs a handful of requests, and systems are taken in list order.
constexpr std::size_t most_taken = 32;
// After the answer, how long a child still on a system may take before it
// is ended (its system went to another child, or it ends after it).
constexpr auto ending_grace = std::chrono::milliseconds(2000);

// What a child's answer for a system became; the outcomes of
// child_protocol, and these.
constexpr int result_none = -2;   // not (yet) answered
constexpr int result_broken = -1; // the child ended, was killed or broke the answer

// One entry of the list, from its start to its result.
struct ListItem {
    std::string entry;
    bool done = false;
    int result = result_none;
    std::string output;
};

// A part of the list, items [from, to), that no child has (yet).
struct Range {
    std::size_t from, to;
};

// One child, the range of the list it scans and the thread that talks to
// it; or, for the first worker, the thread that scans in this process (here)
// instead of a child. A worker whose range has ended waits for another
// (idle) while one may still come: a range split off later goes to it
// rather than to a new child, whose start is the dearest thing a parallel
// run does.
struct Worker {
    bool here = false; // scans in this process, on its thread: no child
    ChildProcess child;
    std::thread thread;
    std::string request, boundary;
    std::size_t from = 0;    // its range's first item
    std::size_t limit = 0;   // the end of its range, lowered when it is split
    std::size_t at = 0;      // the item it is on: its answers so far end there
    Clock::time_point since; // when it took that item
    bool sent = false;       // the request is out: limits may follow
    bool fresh = true;       // no answer yet: the child may still be starting
    bool had_range = false;  // a request has gone out: the child holds labels
    std::size_t taken = 1;   // how many systems its next range may have
    bool assigned = false;   // a request waits to be sent
    bool idle = false;       // its range has ended; waits for a request or the end
    bool closing = false;    // its input is closed: it ends by itself
    bool ended = false;      // its thread has finished
    // Here only: the labels carried over to its range's first system, when
    // the range does not go on where it stopped (takes_labels); what its
    // scan of the current system printed.
    LogonParameters labels;
    bool takes_labels = false;
    std::string output;
};

struct Scheduler {
    Scheduler(RunContext &run_context, const FileOpener &opener)
        : ctx(run_context), files(opener) {}
    RunContext &ctx;
    const FileOpener &files;
    std::string label_selector;
    std::vector<ListItem> items;
    std::vector<Range> pending; // the parts of the list no child has, in list order
    unsigned parallel = 1;
    std::vector<std::unique_ptr<Worker>> workers;
    Worker *here = nullptr;  // the first worker, which scans in this process
    unsigned running = 0;    // workers whose thread has not finished
    bool stop = false;       // out of time or a fatal result: nothing more is taken
    bool lost_child = false; // a child ended without removing its run folder
    Clock::duration patience = first_patience;
    Clock::duration longest = Clock::duration::zero();
    // The longest a child's first system took, its start included.
    Clock::duration longest_start = Clock::duration::zero();
    // The patience for a child with no answer yet: it may still be
    // starting, which takes seconds under emulation.
    Clock::duration start_patience() const {
        return std::max(patience, std::min<Clock::duration>(
                                      std::max<Clock::duration>(2 * longest_start, first_patience),
                                      most_patience));
    }
    // The labels that carry over to each item, as far as they are known:
    // the profiles are read in list order, only as far as a child's range
    // that does not start the list needs them.
    std::vector<LogonParameters> carried;
    // The answer so far: the items shown, in list order, and their counts.
    SystemCounters count;
    std::size_t shown = 0;
    bool fatal = false; // a fatal result was shown: its answer ends the output

    std::mutex lock;
    std::condition_variable changed;
    // For the idle children: a range was assigned, or none may come any more.
    std::condition_variable offered;
    unsigned idle_count = 0; // children that wait on it

    void work(Worker &worker);
    // A child's range: sends its request and takes its answers until the
    // range ends; false when the child has ended or broke the answer.
    bool talk_to_child(Worker &worker, std::string &received);
    // The worker here's range: scans its systems one after another, as the
    // run one after the other does, until its limit or the run's stop.
    void scan_here(Worker &worker);
    // From the fatal-error handler on the worker here's thread: the fatal
    // answer becomes its system's, to be printed in list order.
    void hand_over(const std::string &answer);
    // Under lock: records the worker's answer for the item it is on, and
    // moves it to the next one.
    void take_answer(Worker &worker, int outcome, std::string output);
    // Under lock: the worker whose range is to be split now, because it
    // has been on one item longer than the patience while more of its range
    // waits; nullptr, and wake set to when that may be, when none.
    Worker *slow_child(Clock::time_point now, Clock::time_point &wake);
    // Under lock: whether every child on a range has been on its system
    // longer than the patience; when not, wake is set to when that may be.
    bool all_slow(Clock::time_point now, Clock::time_point &wake) const;
    // Under lock: puts a range back among the pending ones, in list order.
    void give_back(Range range);
    // Under lock: ends the worker's range before item from, whose rest
    // becomes a range of its own.
    void split(Worker &worker, std::size_t from);
    // Under lock: gives the first pending range to the worker.
    void assign(Worker &worker);
    // Under lock: a child that waits for a range, or nullptr.
    Worker *idle_worker() const;
    // Under lock: whether a range may still be split off or left: one
    // waits, or a child that is not idle has more than one item to go.
    bool range_may_come() const;
    // Under lock: starts a child for the first pending range.
    void start_worker();
    // Under lock: starts the worker here with the whole list.
    void start_here();
    // The labels carried over to item n.
    const LogonParameters &carried_to(std::size_t n);
    // Under lock: prints the results that have come in list order, so far
    // as they have; whichever thread completes the next one does it, so
    // that a list that goes well wakes nobody else.
    void print_ready();
    // Under lock: whether the main thread has a decision to make.
    bool finished() const { return fatal || shown == items.size(); }
};

const LogonParameters &Scheduler::carried_to(std::size_t n) {
    while (carried.size() <= n) {
        // Read as the child reads it (scan_system), the password left out.
        LogonParameters next = carried.back();
        const std::string &entry = items[carried.size() - 1].entry;
        // The current directory may be a library session's (the worker
        // here's): a relative path is taken from the working folder.
        std::string path = ctx.profile_directory + entry;
        if (is_relative_path(path)) path = start_folder_file(*ctx.folder, path.c_str());
        std::unique_ptr<InputFile> profile;
        try {
            profile = files.open_read(path);
        } catch (const NumberedError &) {
        }
        if (profile) {
            bool unused = false;
            read_logon_profile(*profile, entry, ProfileRun::List, next, unused);
            next.Password.clear();
        }
        carried.push_back(next);
    }
    return carried[n];
}

bool start_child(ChildProcess &child, RunFolder &folder) {
    // In the working folder: the worker here may be in a library session,
    // whose folder is the current directory.
    return child.start({item_child_argument, std::to_string(process_id())},
                       start_folder_file(folder, ""));
}

void Scheduler::take_answer(Worker &worker, int outcome, std::string output) {
    // An answer beyond the limit is of an item that went to another child
    // while this one was on its way to it.
    if (worker.at < worker.limit) {
        ListItem &item = items[worker.at];
        item.result = outcome;
        item.output = std::move(output);
        item.done = true;
        bool wake_main = false;
        if (outcome == child_processed && worker.fresh)
            longest_start = std::max(longest_start, Clock::now() - worker.since);
        if (outcome == child_processed && !worker.fresh) {
            longest = std::max(longest, Clock::now() - worker.since);
            auto before = patience;
            patience = std::min<Clock::duration>(
                std::max<Clock::duration>(2 * longest, least_patience), most_patience);
            wake_main = patience != before;
        }
        print_ready();
        if (wake_main || finished()) changed.notify_all();
    }
    ++worker.at;
    worker.since = Clock::now();
    worker.fresh = false;
    if (idle_count > 0) offered.notify_all(); // perhaps nothing is left to split
}

void Scheduler::work(Worker &worker) {
    bool alive = worker.here || start_child(worker.child, *ctx.folder);
    // Every byte since the last whole answer.
    std::string received;
    while (alive) {
        if (worker.here)
            scan_here(worker);
        else
            alive = talk_to_child(worker, received);
        if (!alive) break;
        // Takes the next range, or waits for one while one may come.
        std::unique_lock<std::mutex> hold(lock);
        if (!pending.empty() && !stop) {
            assign(worker);
            worker.assigned = false;
            continue;
        }
        worker.idle = true;
        ++idle_count;
        changed.notify_all();
        offered.wait(hold, [&] { return worker.assigned || stop || !range_may_come(); });
        worker.idle = false;
        --idle_count;
        // A range assigned just before the run stopped is no longer wanted.
        if (!worker.assigned || stop) break;
        worker.assigned = false;
    }
    if (worker.here) {
        std::lock_guard<std::mutex> hold(lock);
        worker.ended = true;
        --running;
        changed.notify_all();
        offered.notify_all();
        return;
    }
    // No more ranges: the child removes its run folder and ends.
    if (alive) {
        {
            std::lock_guard<std::mutex> hold(lock);
            worker.closing = true;
        }
        worker.child.close_input();
    }
    // Ended (by itself after its ranges, or killed): when it ended before
    // its range did, its exit code tells a fatal error (whose answer is what
    // came last) from a broken child.
    int exit_code = worker.child.wait();
    std::lock_guard<std::mutex> hold(lock);
    if (exit_code != 0) lost_child = true;
    if (worker.at < worker.limit) {
        lost_child = true;
        bool fatal_end = exit_code == child_fatal;
        std::size_t rest = worker.at + 1, to = worker.limit;
        take_answer(worker, fatal_end ? child_fatal : result_broken,
                    fatal_end ? received : std::string());
        // The items after it go to another child.
        if (rest < to && !stop) give_back(Range{rest, to});
        worker.limit = worker.at;
    }
    worker.ended = true;
    --running;
    changed.notify_all();
    offered.notify_all();
}

bool Scheduler::talk_to_child(Worker &worker, std::string &received) {
    char buffer[4096];
    bool alive = worker.child.send(worker.request);
    {
        std::lock_guard<std::mutex> hold(lock);
        worker.sent = true;
        changed.notify_all();
    }
    bool range_ended = false;
    while (alive && !range_ended) {
        std::string output;
        int outcome = result_broken;
        std::size_t used = 0;
        ResponseState state = read_response(received, worker.boundary, output, outcome, used);
        if (state == ResponseState::Whole) {
            received.erase(0, used);
            if (outcome == child_range_end) {
                range_ended = true;
                // Its answers so far must cover the range; nothing comes
                // between the last of them and the end, nor after it.
                std::lock_guard<std::mutex> hold(lock);
                if (!output.empty() || !received.empty() || worker.at < worker.limit) {
                    worker.child.kill();
                    received.clear();
                    alive = false;
                }
            } else {
                std::lock_guard<std::mutex> hold(lock);
                take_answer(worker, outcome, std::move(output));
            }
            continue;
        }
        // No answer of a system comes near this size: the child is broken.
        if (state == ResponseState::Malformed || received.size() > max_request_bytes) {
            worker.child.kill();
            received.clear();
            alive = false;
        } else if (std::size_t n = worker.child.read(buffer, sizeof buffer)) {
            received.append(buffer, n);
        } else {
            alive = false; // ended; what came last may be a fatal answer
        }
    }
    return alive;
}

void Scheduler::scan_here(Worker &worker) {
    std::unique_lock<std::mutex> hold(lock);
    if (worker.takes_labels) ctx.logon = worker.labels;
    while (!stop && worker.at < worker.limit) {
        std::string entry = items[worker.at].entry;
        hold.unlock();
        // What the scan prints is the system's answer, as a child's is.
        console_capture(&worker.output);
        int outcome = child_failed;
        try {
            outcome = outcome_code(scan_system(ctx, entry, label_selector, files, [] {}));
        } catch (const NumberedError &) {
            finish_session(*ctx.folder, true);
        }
        console_capture(nullptr);
        hold.lock();
        take_answer(worker, outcome, std::move(worker.output));
        worker.output.clear();
    }
}

void Scheduler::hand_over(const std::string &answer) {
    std::lock_guard<std::mutex> hold(lock);
    Worker &worker = *here;
    // As a child's fatal answer: what its system printed, then the answer.
    take_answer(worker, child_fatal, worker.output + answer);
    // The run ends with it: nothing after it is scanned here.
    worker.limit = worker.at;
    changed.notify_all();
}

Worker *Scheduler::slow_child(Clock::time_point now, Clock::time_point &wake) {
    for (const auto &worker : workers) {
        // A limit can only follow the request; the worker's thread tells
        // when it is out.
        if (worker->ended || !worker->sent || worker->at + 1 >= worker->limit) continue;
        // A child that may still be starting gets the longer start_patience.
        auto wait = worker->fresh ? start_patience() : patience;
        if (now - worker->since >= wait) return worker.get();
        wake = std::min(wake, worker->since + wait);
    }
    return nullptr;
}

bool Scheduler::all_slow(Clock::time_point now, Clock::time_point &wake) const {
    bool slow = true;
    for (const auto &worker : workers) {
        if (worker->ended || (worker->idle && !worker->assigned)) continue;
        auto wait = worker->fresh ? start_patience() : patience;
        if (now - worker->since < wait) {
            slow = false;
            wake = std::min(wake, worker->since + wait);
        }
    }
    return slow;
}

void Scheduler::give_back(Range range) {
    auto place = std::find_if(pending.begin(), pending.end(),
                              [&](const Range &r) { return r.from > range.from; });
    pending.insert(place, range);
}

void Scheduler::split(Worker &worker, std::size_t from) {
    give_back(Range{from, worker.limit});
    worker.limit = from;
    // Should the child already be past it, it stops at its next system; an
    // answer beyond the limit is dropped. The worker here reads its limit
    // before each system.
    if (!worker.here) worker.child.send(limit_request(from - worker.from));
}

void Scheduler::assign(Worker &worker) {
    Range range = pending.front();
    // The worker here costs no request: it takes the whole range.
    std::size_t most = worker.here ? range.to - range.from : worker.taken;
    if (range.to - range.from > most) {
        range.to = range.from + most;
        pending.front().from = range.to;
    } else {
        pending.erase(pending.begin());
    }
    worker.taken = std::min(2 * worker.taken, most_taken);
    // A child that goes on where it stopped has read every profile before
    // range.from and holds the labels carried to it: the parent reads none.
    const LogonParameters *carried =
        worker.had_range && worker.at == range.from ? nullptr : &carried_to(range.from);
    worker.had_range = true;
    worker.from = worker.at = range.from;
    worker.limit = range.to;
    worker.since = Clock::now();
    if (worker.here) {
        worker.takes_labels = carried != nullptr;
        if (carried) worker.labels = *carried;
        worker.sent = true;
        worker.assigned = true;
        offered.notify_all();
        return;
    }
    std::string systems;
    for (std::size_t n = range.from; n < range.to; ++n)
        systems += items[n].entry + "#";
    worker.boundary = new_boundary();
    worker.request =
        encode_request(child_request(ctx, systems, label_selector, carried, worker.boundary));
    worker.sent = false;
    worker.assigned = true;
    offered.notify_all();
}

void Scheduler::start_here() {
    workers.push_back(std::make_unique<Worker>());
    Worker &worker = *workers.back();
    here = &worker;
    worker.here = true;
    worker.fresh = false; // nothing to start: its first system is timed as any other
    assign(worker);
    worker.assigned = false;
    ++running;
    worker.thread = std::thread([this, &worker] { work(worker); });
}

Worker *Scheduler::idle_worker() const {
    for (const auto &worker : workers)
        if (worker->idle && !worker->assigned && !worker->ended) return worker.get();
    return nullptr;
}

bool Scheduler::range_may_come() const {
    if (!pending.empty()) return true;
    for (const auto &worker : workers)
        if ((!worker->idle || worker->assigned) && !worker->ended && worker->at + 1 < worker->limit)
            return true;
    return false;
}

void Scheduler::start_worker() {
    workers.push_back(std::make_unique<Worker>());
    Worker &worker = *workers.back();
    assign(worker);
    worker.assigned = false; // the thread sends it first
    ++running;
    worker.thread = std::thread([this, &worker] { work(worker); });
}

// What a finished item adds to the answer; false for a fatal error, whose
// output (the fatal answer) the caller takes or drops.
bool take_result(const ListItem &item, SystemCounters &count, std::string &text) {
    switch (item.result) {
    case child_processed:
        text += item.output;
        ++count.Processed;
        return true;
    case child_not_found:
        return true;
    case child_fatal:
        return false;
    case child_failed:
        text += item.output;
        ++count.Failed;
        return true;
    default: // killed or broken: its output is no part of an answer
        ++count.Failed;
        return true;
    }
}

void Scheduler::print_ready() {
    if (stop) return; // what is left is the main thread's
    std::string text;
    std::size_t before = shown;
    while (shown < items.size() && items[shown].done && !fatal) {
        ++count.NoSystems;
        const ListItem &item = items[shown++];
        fatal = !take_result(item, count, text);
        if (fatal) text += item.output;
    }
    if (shown == before) return;
    if (fatal) {
        // The fatal answer closes the document: it is the run's final answer,
        // which no deadline answer may follow, and should a child not die
        // when it is killed, the watchdog ends this process with its code.
        console_answer(text);
        stop_watchdog(*ctx.deadline, 1);
        return;
    }
    if (!text.empty()) console_write(text);
    std::string rest;
    for (std::size_t i = shown; i < items.size(); ++i)
        rest += items[i].entry + "#";
    report_progress(ctx, count, false, rest);
}

} // namespace

int run_in_children(RunContext &ctx, GlobalSensor &sensor, const FileOpener &files) {
    Scheduler run(ctx, files);
    run.parallel = ctx.options.parallel;
    run.label_selector = sensor.label_selector;
    for (std::string list = sensor.system_list; !list.empty();) {
        run.items.emplace_back();
        run.items.back().entry = take_entry(list);
    }
    run.carried.push_back(ctx.logon);
    run.carried.back().Password.clear();
    // The worker here takes the whole list and scans it one system after
    // another, as the run one after the other does: a healthy list starts
    // no child. What it gives back when a system holds it longer than the
    // patience waits as ranges, from whose front the children take theirs
    // (see most_taken); a list that ,PARALLEL= covers whole then gets a
    // child for each system left at once.
    run.pending.push_back(Range{0, run.items.size()});
    ctx.fatal_context.hand_over = [&run](const std::string &answer) { run.hand_over(answer); };

    begin_list(ctx, run.count, sensor.system_list);
    const std::vector<ListItem> &items = run.items;
    auto due = ctx.deadline->started + std::chrono::seconds(ctx.deadline->seconds) -
               std::chrono::milliseconds(300);
    bool late = false;
    std::unique_lock<std::mutex> hold(run.lock);
    run.start_here();
    while (!run.finished()) {
        Clock::time_point wake = due;
        // A worker (the one here or a child) on one system longer than the
        // patience gives back the rest of its range; what waits goes to a
        // worker that waits for a range, else to a new child while fewer
        // than ,PARALLEL= workers run and every running one has been on its
        // system longer than the patience (a list no longer than ,PARALLEL=
        // gets them at once).
        Clock::time_point now = Clock::now();
        while (!run.stop) {
            while (Worker *slow = run.slow_child(now, wake))
                run.split(*slow, slow->at + 1);
            if (run.pending.empty()) break;
            if (Worker *idle = run.idle_worker())
                run.assign(*idle);
            else if (run.running < run.parallel &&
                     (run.items.size() <= run.parallel || run.all_slow(now, wake)))
                run.start_worker();
            else
                break;
        }
        if (run.changed.wait_until(hold, wake) == std::cv_status::timeout && Clock::now() >= due &&
            !run.finished()) {
            late = true;
            break;
        }
    }
    bool fatal = run.fatal;
    SystemCounters &count = run.count;
    std::size_t &shown = run.shown;
    run.stop = true;
    run.offered.notify_all(); // the children that wait for a range end
    // Out of time or after a fatal error that ends the run, whatever still
    // runs is no longer wanted; otherwise the children end as their input
    // ends, each after its range.
    if (fatal || late) {
        // A child that waits for a range is on no system: it ends by itself
        // as its input ends, and removes its run folder.
        for (auto &worker : run.workers)
            if (!worker->here && !worker->ended && !worker->idle) worker->child.kill();
    }
    int exit_code = 0;
    if (!fatal && !late) {
        hold.unlock();
        exit_code = end_list(ctx, count);
        hold.lock();
        // The answer is out. A child still on a system that went to another
        // child is ended after the grace; one that ends by itself (it removes
        // its run folder, which takes seconds under emulation) by the
        // deadline.
        auto grace = std::min(due, Clock::now() + ending_grace);
        if (!run.changed.wait_until(hold, grace, [&] { return run.running == 0; }))
            for (auto &worker : run.workers)
                if (!worker->here && !worker->ended && !worker->closing) worker->child.kill();
        if (!run.changed.wait_until(hold, due, [&] { return run.running == 0; }))
            for (auto &worker : run.workers)
                if (!worker->here && !worker->ended) worker->child.kill();
    }
    // The worker here ends as it sees the run stopped, unless it is on a
    // system after the deadline or a fatal error (no library call can be
    // stopped), or waits after handing over a fatal answer: then the
    // process ends once the answer is out, as the watchdog ends it.
    bool stranded = (fatal || late) && !run.here->ended;
    hold.unlock();
    for (auto &worker : run.workers)
        if (!worker->here || !stranded) worker->thread.join();
    // A killed child could not remove its run folder.
    if (fatal || late || run.lost_child) sweep_run_folders();
    auto end_run = [&](int code) {
        if (stranded) {
            std::fflush(nullptr);
            remove_run_folder_briefly(*ctx.folder, true);
            end_process_now(code);
        }
        ctx.fatal_context.hand_over = nullptr;
        return code;
    };
    if (fatal) return end_run(1);
    if (!late) return end_run(exit_code);

    // Out of time: what has ended is shown in list order; the systems still
    // running and those never started count as failed. Should the watchdog
    // hold the console, it answers and ends the process. (A stranded worker
    // here may still record its system: the list is read under the lock,
    // taken before the console's, as print_ready takes them.)
    hold.lock();
    if (!console_seize()) {
        hold.unlock();
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::string text;
    for (; shown < items.size(); ++shown) {
        const ListItem &item = items[shown];
        ++count.NoSystems;
        // A fatal error after the deadline is one more failed system.
        if (!item.done || !take_result(item, count, text)) ++count.Failed;
    }
    hold.unlock();
    DeadlineState state;
    {
        std::lock_guard<std::mutex> again(ctx.deadline->lock);
        state.seconds = ctx.deadline->seconds;
    }
    state.mode = ctx.doc.mode;
    state.channel = ctx.options.channel;
    state.list = true;
    state.item_name = ctx.item_name;
    state.NoSystems = count.NoSystems;
    state.Processed = count.Processed;
    state.Failed = count.Failed;
    console_write_seized(text + timeout_answer(state, true, exit_code));
    return end_run(exit_code);
}
