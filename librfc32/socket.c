#include "librfc32/socket.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET socket_t;
#define INVALID_FD INVALID_SOCKET
#else
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int socket_t;
#define INVALID_FD (-1)
#endif

static void ensure_sockets(void) {
#ifdef _WIN32
    static int started = 0;
    if (!started) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        started = 1;
    }
#endif
}

static long long now_ms(void) {
#ifdef _WIN32
    return (long long)GetTickCount();
#else
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
#endif
}

/* Waits until the socket is readable (or writable); 0 on timeout. */
static int wait_for(socket_t fd, int write, int timeout_ms) {
#ifdef _WIN32
    fd_set set, error_set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    FD_ZERO(&error_set);
    FD_SET(fd, &error_set);
    struct timeval tv = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, write ? NULL : &set, write ? &set : NULL, &error_set, &tv) > 0;
#else
    struct pollfd p = {fd, (short)(write ? POLLOUT : POLLIN), 0};
    int n;
    do {
        n = poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
#endif
}

static void set_blocking(socket_t fd, int blocking) {
#ifdef _WIN32
    u_long mode = blocking ? 0 : 1;
    ioctlsocket(fd, FIONBIO, &mode);
#else
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
#endif
}

static void close_fd(socket_t fd) {
#ifdef _WIN32
    closesocket(fd);
#else
    close(fd);
#endif
}

void socket_init(Socket *s) {
    memset(s, 0, sizeof *s);
    s->fd = INVALID_FD;
}

void socket_close(Socket *s) {
    if ((socket_t)s->fd != INVALID_FD) close_fd((socket_t)s->fd);
    free(s->buffer);
    free(s->lines);
    free(s->message);
    socket_init(s);
}

int socket_connect(Socket *s, const char *host, int port, int timeout_ms, char *reason,
                   size_t reason_size) {
    ensure_sockets();
    socket_close(s);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    /* A numeric address needs no resolver, which is most of what a scan
     * would otherwise load and touch. */
    address.sin_addr.s_addr = inet_addr(host);
    if (address.sin_addr.s_addr == INADDR_NONE) {
        char service[16];
        snprintf(service, sizeof service, "%d", port);
        struct addrinfo hints, *found = NULL;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host, service, &hints, &found) != 0 || !found) {
            snprintf(reason, reason_size, "partner %s:%d not reached: unknown host %s", host, port,
                     host);
            return 0;
        }
        address.sin_addr = ((struct sockaddr_in *)found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    socket_t fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd == INVALID_FD) {
        snprintf(reason, reason_size, "partner %s:%d not reached: no socket", host, port);
        return 0;
    }
    set_blocking(fd, 0);
    int connected = connect(fd, (struct sockaddr *)&address, sizeof address) == 0;
    if (!connected) {
#ifdef _WIN32
        int pending = WSAGetLastError() == WSAEWOULDBLOCK;
#else
        int pending = errno == EINPROGRESS;
#endif
        if (pending && wait_for(fd, 1, timeout_ms)) {
            int so_error = 0;
            socklen_t length = sizeof so_error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, (char *)&so_error, &length);
            connected = so_error == 0;
            if (!connected)
                snprintf(reason, reason_size, "partner %s:%d not reached: connection refused", host,
                         port);
        } else if (pending) {
            snprintf(reason, reason_size, "partner %s:%d not reached: timeout after %d s", host,
                     port, timeout_ms / 1000);
        } else {
            snprintf(reason, reason_size, "partner %s:%d not reached: connection refused", host,
                     port);
        }
    }
    if (!connected) {
        close_fd(fd);
        return 0;
    }
    set_blocking(fd, 1);
    s->fd = fd;
    return 1;
}

int socket_send(Socket *s, const char *data, size_t length, char *reason, size_t reason_size) {
    size_t sent = 0;
    while (sent < length) {
#ifdef _WIN32
        int n = send((socket_t)s->fd, data + sent, (int)(length - sent), 0);
#else
        ssize_t n = send(s->fd, data + sent, length - sent, MSG_NOSIGNAL);
#endif
        if (n <= 0) {
            snprintf(reason, reason_size, "connection lost");
            return 0;
        }
        sent += (size_t)n;
    }
    return 1;
}

int socket_take_message(Socket *s, size_t max_lines, size_t max_bytes) {
    /* The scan goes on where the last one stopped, so that a long reply
     * arriving in pieces is read once. */
    size_t lines = s->scan_lines, start = s->scan_start;
    for (size_t i = s->scanned; i < s->used; ++i) {
        if (s->buffer[i] != '\n') continue;
        if (i == start) {
            s->scanned = s->scan_lines = s->scan_start = 0;
            free(s->message);
            free(s->lines);
            s->message = malloc(i + 1);
            s->lines = malloc((lines + 1) * sizeof *s->lines);
            if (!s->message || !s->lines) return -1;
            memcpy(s->message, s->buffer, i);
            s->line_count = 0;
            size_t from = 0;
            for (size_t j = 0; j < i; ++j)
                if (s->buffer[j] == '\n') {
                    s->message[j] = '\0';
                    s->lines[s->line_count++] = s->message + from;
                    from = j + 1;
                }
            memmove(s->buffer, s->buffer + i + 1, s->used - i - 1);
            s->used -= i + 1;
            return 1;
        }
        if (++lines > max_lines) return -1;
        start = i + 1;
    }
    s->scanned = s->used;
    s->scan_lines = lines;
    s->scan_start = start;
    return s->used > max_bytes ? -1 : 0;
}

int socket_receive(Socket *s, int timeout_ms, char *reason, size_t reason_size) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int taken = socket_take_message(s, MAX_REPLY_LINES, MAX_REPLY_BYTES);
        if (taken > 0) return 1;
        if (taken < 0) {
            snprintf(reason, reason_size, "reply too long (over %d lines or %u MB)",
                     MAX_REPLY_LINES, MAX_REPLY_BYTES >> 20);
            return 0;
        }
        long long left = deadline - now_ms();
        if (left <= 0 || !wait_for((socket_t)s->fd, 0, (int)left)) {
            snprintf(reason, reason_size, "timeout: no reply within %d s", timeout_ms / 1000);
            return 0;
        }
        if (s->size - s->used < 4096) {
            size_t size = s->size ? s->size * 2 : 8192;
            char *grown = realloc(s->buffer, size);
            if (!grown) {
                snprintf(reason, reason_size, "reply too long (no memory)");
                return 0;
            }
            s->buffer = grown;
            s->size = size;
        }
        int n = (int)recv((socket_t)s->fd, s->buffer + s->used, (int)(s->size - s->used), 0);
        if (n <= 0) {
            snprintf(reason, reason_size, "connection lost");
            return 0;
        }
        s->used += (size_t)n;
    }
}

int socket_service_port(const char *service) {
    int gateway_name = strncmp(service, "sapgw", 5) == 0;
    const char *digits = gateway_name ? service + 5 : service;
    size_t n = strlen(digits);
    if (n == 0 || n > 5) return 0;
    for (size_t i = 0; i < n; ++i)
        if (!isdigit((unsigned char)digits[i])) return 0;
    return gateway_name ? 3300 + atoi(digits) : atoi(digits);
}

int socket_logon_group(const char *host, const char *service, const char *sid, const char *group,
                       int connect_timeout_ms, int receive_timeout_ms, GroupServer *server,
                       char *reason, size_t reason_size) {
    int port = strncmp(service, "sapgw", 5) == 0 ? 0 : socket_service_port(service);
    if (port <= 0) {
        snprintf(reason, reason_size, "service '%s' unknown", service);
        return 0;
    }
    Socket s;
    socket_init(&s);
    char why[256], request[512];
    int n = snprintf(request, sizeof request, "MSLOOKUP\nsid %s\ngroup %s\n\n", sid, group);
    if (n <= 0 || (size_t)n >= sizeof request) {
        snprintf(reason, reason_size, "group name too long");
        return 0;
    }
    if (!socket_connect(&s, host, port, connect_timeout_ms, why, sizeof why)) {
        /* "partner HOST:PORT not reached: ..." of the message server */
        snprintf(reason, reason_size, "message server %s",
                 strncmp(why, "partner ", 8) == 0 ? why + 8 : why);
        return 0;
    }
    if (!socket_send(&s, request, (size_t)n, why, sizeof why) ||
        !socket_receive(&s, receive_timeout_ms, why, sizeof why)) {
        snprintf(reason, reason_size, "message server %s:%d: %s", host, port, why);
        socket_close(&s);
        return 0;
    }
    int found = s.line_count > 0 && strcmp(s.lines[0], "OK") == 0;
    if (found) {
        memset(server, 0, sizeof *server);
        for (size_t i = 1; i < s.line_count; ++i) {
            const char *line = s.lines[i];
            if (strncmp(line, "host ", 5) == 0)
                snprintf(server->host, sizeof server->host, "%s", line + 5);
            else if (strncmp(line, "sysnr ", 6) == 0)
                snprintf(server->sysnr, sizeof server->sysnr, "%s", line + 6);
            else if (strncmp(line, "gwhost ", 7) == 0)
                snprintf(server->gwhost, sizeof server->gwhost, "%s", line + 7);
            else if (strncmp(line, "gwserv ", 7) == 0)
                server->gwport = socket_service_port(line + 7);
        }
        found = server->host[0] && server->gwhost[0] && server->gwport > 0;
        if (!found)
            snprintf(reason, reason_size, "message server %s:%d: reply unreadable", host, port);
    } else {
        snprintf(reason, reason_size, "%s",
                 s.line_count > 0 && strncmp(s.lines[0], "REFUSED ", 8) == 0 ? s.lines[0] + 8
                                                                             : "unexpected reply");
    }
    socket_close(&s);
    return found;
}

/* Whether text begins with the two-letter mark of a router string part
 * ("/H/", "/S/"), in either case. */
static int route_mark(const char *text, char letter) {
    return text[0] == '/' && toupper((unsigned char)text[1]) == letter && text[2] == '/';
}

/* Copies one part of a router string (up to the next "/") into out and
 * returns what follows it. */
static const char *route_part(const char *text, char *out, size_t size) {
    size_t n = strcspn(text, "/");
    snprintf(out, size, "%.*s", (int)n, text);
    return text + n;
}

/* The port of a router string's /S/ part: a number, or sapdpNN (32NN) */
static int route_port(const char *service) {
    if (strncmp(service, "sapdp", 5) == 0 && strlen(service) == 7 &&
        isdigit((unsigned char)service[5]) && isdigit((unsigned char)service[6]))
        return 3200 + atoi(service + 5);
    return strncmp(service, "sapgw", 5) == 0 ? 0 : socket_service_port(service);
}

int socket_connect_route(Socket *s, const char *host, int port, int timeout_ms,
                         int receive_timeout_ms, char *target, size_t target_size, char *reason,
                         size_t reason_size) {
    if (!route_mark(host, 'H')) {
        snprintf(target, target_size, "%s", host);
        return socket_connect(s, host, port, timeout_ms, reason, reason_size);
    }
    char router[128], service[64], why[256];
    int router_port = 3299, target_port = port;
    const char *rest = route_part(host + 3, router, sizeof router);
    if (route_mark(rest, 'S')) {
        rest = route_part(rest + 3, service, sizeof service);
        router_port = route_port(service);
    }
    if (!route_mark(rest, 'H') || !rest[3] || rest[3] == '/' || !router[0] || router_port <= 0) {
        snprintf(reason, reason_size, "router string %s names no SAProuter and host after it",
                 host);
        return 0;
    }
    rest = route_part(rest + 3, target, target_size);
    if (route_mark(rest, 'S')) {
        route_part(rest + 3, service, sizeof service);
        target_port = socket_service_port(service);
    }
    if (!socket_connect(s, router, router_port, timeout_ms, why, sizeof why)) {
        snprintf(reason, reason_size, "SAProuter %s",
                 strncmp(why, "partner ", 8) == 0 ? why + 8 : why);
        return 0;
    }
    char request[512];
    int n = snprintf(request, sizeof request, "ROUTE\nhost %s\nport %d\n\n", target, target_port);
    if (n <= 0 || (size_t)n >= sizeof request ||
        !socket_send(s, request, (size_t)n, why, sizeof why) ||
        !socket_receive(s, receive_timeout_ms, why, sizeof why)) {
        snprintf(reason, reason_size, "SAProuter %s:%d: %s", router, router_port,
                 n <= 0 || (size_t)n >= sizeof request ? "route too long" : why);
        socket_close(s);
        return 0;
    }
    if (s->line_count > 0 && strcmp(s->lines[0], "OK") == 0) return 1;
    snprintf(reason, reason_size, "SAProuter %s:%d: %s", router, router_port,
             s->line_count > 0 && strncmp(s->lines[0], "REFUSED ", 8) == 0 ? s->lines[0] + 8
                                                                           : "unexpected reply");
    socket_close(s);
    return 0;
}

/* NULL when path names a shared library of this system's format and this
 * program's bitness (PE on Windows, ELF elsewhere), else why not. */
static const char *library_file_fault(const char *path) {
    FILE *in = fopen(path, "rb");
    if (!in) return "no such file";
    unsigned char h[4096];
    size_t n = fread(h, 1, sizeof h, in);
    fclose(in);
    int bits = 0;
#ifdef _WIN32
    if (n >= 0x40 && h[0] == 'M' && h[1] == 'Z') {
        size_t at =
            (size_t)h[0x3c] | (size_t)h[0x3d] << 8 | (size_t)h[0x3e] << 16 | (size_t)h[0x3f] << 24;
        if (at + 6 <= n && memcmp(h + at, "PE\0\0", 4) == 0) {
            unsigned machine = (unsigned)h[at + 4] | (unsigned)h[at + 5] << 8;
            bits = machine == 0x14c ? 32 : machine == 0x8664 ? 64 : 0;
        }
    }
#else
    if (n >= 5 && memcmp(h,
                         "\x7f"
                         "ELF",
                         4) == 0)
        bits = h[4] == 1 ? 32 : h[4] == 2 ? 64 : 0;
#endif
    if (bits == 0) return "not a library";
    if (bits != (int)(sizeof(void *) * 8)) return "wrong bitness";
    return NULL;
}

int socket_snc_check(const char *mode, const char *lib, const char *partner, char *reason,
                     size_t reason_size) {
    if (!mode || strcmp(mode, "1") != 0) return 1;
    const char *from_environment = getenv("SNC_LIB");
    if (!lib || !*lib) lib = from_environment ? from_environment : "";
    /* Short texts: a trace line holds 100 characters, the path included. */
    if (!*lib) {
        snprintf(reason, reason_size, "SNC_LIB is not set: SNC needs its GSS-API library");
        return 0;
    }
    const char *fault = library_file_fault(lib);
    if (fault) {
        snprintf(reason, reason_size, "SNC_LIB %s: %s", lib, fault);
        return 0;
    }
    if (!partner || !*partner) {
        snprintf(reason, reason_size, "SNC_PARTNERNAME is missing: SNC needs the server's name");
        return 0;
    }
    return 1;
}

int request_append(Request *r, const char *text, size_t length) {
    if (r->length + length + 1 > r->size) {
        size_t size = (r->length + length + 1) * 2;
        char *grown = realloc(r->text, size);
        if (!grown) return 0;
        r->text = grown;
        r->size = size;
    }
    memcpy(r->text + r->length, text, length);
    r->length += length;
    r->text[r->length] = '\0';
    return 1;
}

int request_append_text(Request *r, const char *text) {
    return request_append(r, text, strlen(text));
}

void socket_snc_words(char *out, size_t size, const char *partner, const char *qop,
                      const char *myname) {
    out[0] = '\0';
    if (!partner || !*partner) return;
    int n = snprintf(out, size, "snc_partner %s\nsnc_qop %s\n", partner, qop && *qop ? qop : "3");
    if (myname && *myname && n > 0 && (size_t)n < size)
        snprintf(out + n, size - (size_t)n, "snc_myname %s\n", myname);
}

void socket_logon_request(char *out, size_t size, const char *client, const char *user,
                          const char *passwd, const char *lang) {
    if (passwd)
        snprintf(out, size, "LOGON\nclient %s\nuser %s\npasswd %s\nlang %s\n\n", client, user,
                 passwd, lang);
    else
        snprintf(out, size, "LOGON\nclient %s\nuser %s\nlang %s\n\n", client, user, lang);
}
