#ifndef RAMGAUGE_SOCKET_H
#define RAMGAUGE_SOCKET_H
/* A TCP connection to sapsim with bounded waits, for POSIX and Winsock. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most one reply may hold; a peer that sends more is cut off, so that no
 * reply can exhaust the memory of a 32-bit process. */
#define MAX_REPLY_LINES 100000
#define MAX_REPLY_BYTES (16u << 20)

typedef struct {
#ifdef _WIN32
    unsigned long long fd;
#else
    int fd;
#endif
    char *buffer; /* what arrived and is not yet handed out */
    size_t used, size;
    size_t scanned, scan_lines, scan_start; /* how far the message is read */
    char **lines;                           /* the last message's lines, pointing into message */
    char *message;
    size_t line_count;
} Socket;

void socket_init(Socket *s);

/* The port of a gateway service: "sapgw00" -> 3300, "3342" -> 3342,
 * anything else -> 0. */
int socket_service_port(const char *service);

/* Connects within timeout_ms; on failure returns 0 with a reason. */
int socket_connect(Socket *s, const char *host, int port, int timeout_ms, char *reason,
                   size_t reason_size);
int socket_send(Socket *s, const char *data, size_t length, char *reason, size_t reason_size);

/* Reads one message (lines up to an empty line) within timeout_ms into
 * s->lines and s->line_count. Returns 0 with the reason "timeout: ...",
 * "connection lost" or "reply too long (...)". */
int socket_receive(Socket *s, int timeout_ms, char *reason, size_t reason_size);
void socket_close(Socket *s);

/* Connects to host:port within timeout_ms, as socket_connect; or, when
 * host is a router string "/H/router/S/port/H/target/S/service...", to its
 * first SAProuter (port 3299 unless /S/ names a number or sapdpNN), which
 * is asked to pass the connection on to the host after it (at its /S/
 * port, else port). target is the host the connection then reaches (host
 * itself without a route). On failure 0 with the reason ("SAProuter
 * HOST:PORT not reached: ...", or the router's refusal). */
int socket_connect_route(Socket *s, const char *host, int port, int timeout_ms,
                         int receive_timeout_ms, char *target, size_t target_size, char *reason,
                         size_t reason_size);

/* SNC as SAP's libraries begin it, before they connect: with mode "1" the
 * GSS-API library lib (else the environment's SNC_LIB) must be a shared
 * library this program can load (its file format and bitness; the stand-in
 * loads nothing), and partner the server's SNC name must be given. 1 when
 * SNC is off or may begin, else 0 with the reason ("SNC_LIB PATH: no such
 * file"). */
int socket_snc_check(const char *mode, const char *lib, const char *partner, char *reason,
                     size_t reason_size);

/* Where a logon group sends the next logon: the application server's name
 * and system number, and the gateway to connect to. */
typedef struct {
    char host[128], sysnr[8], gwhost[128];
    int gwport;
} GroupServer;

/* Asks the message server at host:service (a port number; SAP's sapms<SID>
 * stands in a services file we do not read) for the application server of
 * system sid that takes the next logon in group, as SAP's libraries ask
 * before they connect. 1 with server filled, else 0 with the reason
 * ("message server HOST:PORT not reached: ...", "group G of SID not
 * found", "service 'sapmsPRD' unknown"). */
int socket_logon_group(const char *host, const char *service, const char *sid, const char *group,
                       int connect_timeout_ms, int receive_timeout_ms, GroupServer *server,
                       char *reason, size_t reason_size);

/* What a connection says of SNC in its CONNECT message: the partner's name,
 * the protection (qop, 3 when empty) and the client's own SNC name (myname,
 * left out when empty); an empty text when partner is empty (SNC off). */
void socket_snc_words(char *out, size_t size, const char *partner, const char *qop,
                      const char *myname);

/* The LOGON message. passwd NULL leaves the password out: a logon by SNC
 * alone (single sign-on), which the server grants to the user its SNC name
 * stands for. */
void socket_logon_request(char *out, size_t size, const char *client, const char *user,
                          const char *passwd, const char *lang);

/* A request that grows as it is written, for socket_send: text is kept
 * zero-terminated, and the caller frees it. */
typedef struct {
    char *text;
    size_t length, size;
} Request;

/* Appends length bytes of text; 0 when no memory is left. */
int request_append(Request *r, const char *text, size_t length);
/* Appends a zero-terminated text. */
int request_append_text(Request *r, const char *text);

/* The framing of socket_receive, without the network: takes the message at
 * the front of s->buffer[0..used) once its empty line has arrived, moving it
 * into s->message and splitting it into s->lines. Returns 1 then, 0 while it
 * is incomplete, -1 when it has more than max_lines lines or is incomplete
 * with more than max_bytes buffered. A later call goes on scanning where the
 * last one stopped. */
int socket_take_message(Socket *s, size_t max_lines, size_t max_bytes);

#ifdef __cplusplus
}
#endif

#endif
