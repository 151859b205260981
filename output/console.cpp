#include "output/console.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "output/json.h"

namespace {

struct Console {
    std::mutex lock;
    bool answered = false;
    bool document_open = false;
    bool collect = false; // writes wait in stdout's buffer for console_flush
    // console_capture's: the thread whose writes go to captured instead.
    std::thread::id capturing;
    std::string *captured = nullptr;
    std::string held;
    unsigned held_count = 0, held_dropped = 0;
};

// Never destroyed: a watchdog thread may still use it while the process
// ends.
Console &console() {
    static Console *instance = new Console;
    return *instance;
}

void put(const std::string &text, bool flush = true) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (flush) std::fflush(stdout);
}

} // namespace

void console_write(const std::string &text, bool opens_document) {
    Console &c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.captured && c.capturing == std::this_thread::get_id()) {
        c.captured->append(text);
        return;
    }
    put(text, !c.collect);
    if (opens_document) c.document_open = true;
}

void console_capture(std::string *into) {
    Console &c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    c.capturing = std::this_thread::get_id();
    c.captured = into;
}

void console_answer(const std::string &text) {
    Console &c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    put(text);
    c.answered = true;
}

void console_collect() {
    Console &c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    // One buffer larger than a system's answer usually is, so that it
    // leaves in one write.
    std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
    c.collect = true;
}

void console_flush() {
    Console &c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    std::fflush(stdout);
}

bool console_seize() {
    Console &c = console();
    c.lock.lock();
    if (c.answered) {
        c.lock.unlock();
        return false;
    }
    c.answered = true;
    return true;
}

void console_write_seized(const std::string &text) {
    put(text);
}

bool console_document_open() {
    return console().document_open;
}

void console_hold(const std::string &channel) {
    Console &c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.held_count == json_max_channels) {
        ++c.held_dropped;
        return;
    }
    c.held += (c.held.empty() ? "" : ",") + channel;
    ++c.held_count;
}

const std::string &console_held() {
    return console().held;
}

unsigned console_held_dropped() {
    return console().held_dropped;
}
