/* The least exchange that shows the newest page of an IMAP mailbox, written
 * straight on sockets and OpenSSL and sharing no code with Quillpost: TLS,
 * LOGIN, SELECT, one search for the mailbox's UIDs (ESEARCH when the server
 * offers it), and one UID FETCH of the newest COUNT messages with the items a
 * message list shows. Every answer is read in full, literals included. It is
 * the floor the provider's first page is measured against.
 *
 * usage: qp-imap-floor HOST PORT CA-FILE USER PASSWORD-FILE MAILBOX COUNT [OFFSET]
 * (OFFSET: the newest OFFSET messages are skipped, for a later page)
 * Prints "floor: N fetched of TOTAL, R round trips, H header fetches, B bytes
 * read".
 * Exits 1 on any failure. */
#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

/* The one TLS connection every read and write goes through; main sets it after the handshake,
   before the greeting is read. */
static SSL* ssl;
/* Bytes from bufferStart up to bufferEnd have been received but not yet consumed; readResponse
   consumes from bufferStart and fill appends at bufferEnd. */
static char buffer[1 << 16];
static size_t bufferStart, bufferEnd;
/* bytesRead counts every byte SSL_read returned, literals included; roundTrips counts commands
   written. */
static unsigned long long bytesRead;
static int roundTrips;

static void die(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("floor: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(1);
}

/* Slides the unread bytes to the front so the whole tail is free, then reads once and returns the
   count added. Only a single line without a newline can fill all 64 KiB, because literals are
   consumed in pieces as they arrive. Any result of zero or less from SSL_read ends the program. */
static int fill(void) {
    if (bufferStart > 0) {
        memmove(buffer, buffer + bufferStart, bufferEnd - bufferStart);
        bufferEnd -= bufferStart;
        bufferStart = 0;
    }
    if (bufferEnd == sizeof buffer) {
        die("a line longer than %zu bytes", sizeof buffer);
    }
    const int n = SSL_read(ssl, buffer + bufferEnd, (int)(sizeof buffer - bufferEnd));
    if (n <= 0) {
        die("connection closed");
    }
    bufferEnd += (size_t)n;
    bytesRead += (unsigned long long)n;
    return n;
}

/* A growing text holding one response: its lines and literals. */
struct Text {
    char* data;
    size_t size, capacity;
};

/* Grows to twice the size needed, so appends cost amortized constant time (size 10, capacity 12,
   adding 5 gives capacity 32). The trailing NUL lets callers use strstr and strncmp on the text. */
static void append(struct Text* text, const char* data, size_t size) {
    if (text->size + size + 1 > text->capacity) {
        text->capacity = (text->size + size + 1) * 2;
        text->data = realloc(text->data, text->capacity);
        if (!text->data) {
            die("out of memory");
        }
    }
    memcpy(text->data + text->size, data, size);
    text->size += size;
    text->data[text->size] = '\0';
}

/* Reads one whole response (a line, and the literals it announces with the
 * lines that follow them) into `out`, replacing its content. */
static void readResponse(struct Text* out) {
    /* Only the length is reset; the allocation is kept and reused for the next response. */
    out->size = 0;
    for (;;) {
        char* end;
        while (!(end = memchr(buffer + bufferStart, '\n', bufferEnd - bufferStart))) {
            fill();
        }
        /* The length includes the newline, so the stored line keeps its CRLF. */
        const size_t length = (size_t)(end - (buffer + bufferStart)) + 1;
        append(out, buffer + bufferStart, length);
        bufferStart += length;
        /* A line ending in {N}\r\n announces N bytes of literal. */
        size_t at = out->size >= 3 ? out->size - 3 : 0;
        if (out->size < 3 || out->data[at] != '}') {
            return;
        }
        while (at > 0 && out->data[at - 1] >= '0' && out->data[at - 1] <= '9') {
            --at;
        }
        if (at == 0 || out->data[at - 1] != '{') {
            return;
        }
        /* The literal is copied raw, then the outer loop reads the line after it, which may
           announce another literal, until a line ends without one. */
        unsigned long long literal = strtoull(out->data + at, NULL, 10);
        while (literal > 0) {
            if (bufferEnd == bufferStart) {
                fill();
            }
            size_t take = bufferEnd - bufferStart;
            if (take > literal) {
                take = (size_t)literal;
            }
            append(out, buffer + bufferStart, take);
            bufferStart += take;
            literal -= take;
        }
    }
}

/* Counting each write as a round trip holds because command reads every response up to the tagged
   completion before the next command is sent. */
static void writeAll(const char* command) {
    const size_t length = strlen(command);
    if (SSL_write(ssl, command, (int)length) != (int)length) {
        die("write failed");
    }
    ++roundTrips;
}

/* Sends a tagged command and reads responses until its tagged completion;
 * `untagged` sees each untagged response. Dies unless the completion is OK. */
static void command(const char* tag, const char* text, void (*untagged)(struct Text*, void*),
                    void* context, struct Text* response) {
    /* Built with append so the command is NUL-terminated for strlen in writeAll. */
    struct Text line = {0};
    append(&line, tag, strlen(tag));
    append(&line, " ", 1);
    append(&line, text, strlen(text));
    append(&line, "\r\n", 2);
    writeAll(line.data);
    free(line.data);
    const size_t tagLength = strlen(tag);
    for (;;) {
        readResponse(response);
        /* A tagged completion is the tag followed by a space. NO or BAD ends the program, and
           lines starting with '*' go to the handler. */
        if (strncmp(response->data, tag, tagLength) == 0 && response->data[tagLength] == ' ') {
            if (strncasecmp(response->data + tagLength + 1, "OK", 2) != 0) {
                die("%s refused: %.200s", tag, response->data);
            }
            return;
        }
        if (untagged && response->data[0] == '*') {
            untagged(response, context);
        }
    }
}

/* Set from the greeting or from LOGIN's responses; read only to choose the search form. */
static int offersESEARCH;

/* A plain substring test over the whole response, so ESEARCH anywhere in the text counts. */
static void noteCapabilities(const char* text) {
    if (strstr(text, "ESEARCH") != NULL) {
        offersESEARCH = 1;
    }
}

/* Sees untagged CAPABILITY lines sent during LOGIN; main also checks the tagged completion, which
   may carry the list as a response code. */
static void capabilities(struct Text* response, void* context) {
    (void)context;
    if (strncasecmp(response->data, "* CAPABILITY ", 13) == 0) {
        noteCapabilities(response->data);
    }
}

/* The UIDs the search returned, as ranges in the server's order. */
struct Ranges {
    /* Parallel arrays of range bounds grown together; total is the sum of all range sizes, printed
       as the mailbox's message count. */
    unsigned long* first;
    unsigned long* last;
    size_t count, capacity;
    unsigned long total;
};

static void addRange(struct Ranges* ranges, unsigned long first, unsigned long last) {
    if (ranges->count == ranges->capacity) {
        ranges->capacity = ranges->capacity ? ranges->capacity * 2 : 64;
        ranges->first = realloc(ranges->first, ranges->capacity * sizeof *ranges->first);
        ranges->last = realloc(ranges->last, ranges->capacity * sizeof *ranges->last);
        if (!ranges->first || !ranges->last) {
            die("out of memory");
        }
    }
    /* A sequence set may give a range high to low, so it is stored low to high to keep the span
       arithmetic valid: "9:5" becomes 5 to 9 and adds 5 to total. */
    if (first > last) {
        const unsigned long swap = first;
        first = last;
        last = swap;
    }
    ranges->first[ranges->count] = first;
    ranges->last[ranges->count] = last;
    ++ranges->count;
    ranges->total += last - first + 1;
}

/* "* ESEARCH (TAG "c") UID ALL 1:5,9" or "* SEARCH 1 2 3". */
static void searchResult(struct Text* response, void* context) {
    struct Ranges* ranges = context;
    const char* p = NULL;
    if (strncasecmp(response->data, "* SEARCH", 8) == 0) {
        p = response->data + 8;
        for (;;) {
            while (*p == ' ') {
                ++p;
            }
            char* end;
            const unsigned long uid = strtoul(p, &end, 10);
            if (end == p) {
                return;
            }
            addRange(ranges, uid, uid);
            p = end;
        }
    }
    if (strncasecmp(response->data, "* ESEARCH", 9) == 0) {
        const char* all = strstr(response->data, " ALL ");
        if (!all) {
            return;
        }
        p = all + 5;
        for (;;) {
            char* end;
            const unsigned long first = strtoul(p, &end, 10);
            if (end == p) {
                return;
            }
            unsigned long last = first;
            p = end;
            if (*p == ':') {
                ++p;
                last = strtoul(p, &end, 10);
                p = end;
            }
            addRange(ranges, first, last);
            if (*p != ',') {
                return;
            }
            ++p;
        }
    }
}

/* Counts each untagged response containing " FETCH (", which is one per message returned. */
static void countFetched(struct Text* response, void* context) {
    if (strstr(response->data, " FETCH (") != NULL) {
        ++*(int*)context;
    }
}

/* At most 1023 bytes are read into a static buffer. Trailing CR and LF are removed, so a file
   ending in a newline gives the bare password. */
static char* readPassword(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        die("cannot read %s", path);
    }
    static char password[1024];
    const size_t n = fread(password, 1, sizeof password - 1, file);
    fclose(file);
    password[n] = '\0';
    size_t length = strlen(password);
    while (length > 0 && (password[length - 1] == '\n' || password[length - 1] == '\r')) {
        password[--length] = '\0';
    }
    return password;
}

/* An IMAP quoted string. */
static void quote(char* out, size_t size, const char* text) {
    size_t at = 0;
    out[at++] = '"';
    for (; *text && at + 3 < size; ++text) {
        if (*text == '"' || *text == '\\') {
            out[at++] = '\\';
        }
        out[at++] = *text;
    }
    out[at++] = '"';
    out[at] = '\0';
}

int main(int argc, char** argv) {
    if (argc != 8 && argc != 9) {
        fprintf(stderr, "usage: qp-imap-floor HOST PORT CA-FILE USER PASSWORD-FILE MAILBOX COUNT "
                        "[OFFSET]\n");
        return 2;
    }
    const char* host = argv[1];
    const long count = strtol(argv[7], NULL, 10);
    const long offset = argc == 9 ? strtol(argv[8], NULL, 10) : 0;

    struct addrinfo hints = {0}, *address;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, argv[2], &hints, &address) != 0) {
        die("cannot resolve %s", host);
    }
    const int fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (fd < 0 || connect(fd, address->ai_addr, address->ai_addrlen) != 0) {
        die("cannot connect");
    }
    freeaddrinfo(address);

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_load_verify_locations(context, argv[3], NULL) != 1) {
        die("cannot load %s", argv[3]);
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, NULL);
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    unsigned char literal[16];
    /* An IP literal is checked against the certificate's IP addresses. A name is sent as SNI and
       checked as a host name. Sixteen bytes hold an IPv6 address. */
    if (inet_pton(AF_INET, host, literal) == 1 || inet_pton(AF_INET6, host, literal) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host);
    } else {
        SSL_set_tlsext_host_name(ssl, host);
        SSL_set1_host(ssl, host);
    }
    if (SSL_connect(ssl) != 1) {
        die("TLS handshake failed");
    }

    struct Text response = {0};
    /* The greeting comes before any command and may list capabilities itself. */
    readResponse(&response);
    noteCapabilities(response.data);

    char user[512], password[1024], line[2048];
    quote(user, sizeof user, argv[4]);
    quote(password, sizeof password, readPassword(argv[5]));
    snprintf(line, sizeof line, "LOGIN %s %s", user, password);
    /* Tag "a"; the tagged LOGIN completion is checked too, since the server may report
       capabilities there after authenticating. */
    command("a", line, capabilities, NULL, &response);
    noteCapabilities(response.data);

    char mailbox[512];
    quote(mailbox, sizeof mailbox, argv[6]);
    snprintf(line, sizeof line, "SELECT %s", mailbox);
    /* SELECT's untagged data is ignored; the total comes from the search instead. */
    command("b", line, NULL, NULL, &response);

    struct Ranges ranges = {0};
    /* ESEARCH answers with compact ranges, while plain SEARCH lists every UID, which costs more
       bytes for large mailboxes. */
    command("c", offersESEARCH ? "UID SEARCH RETURN (ALL) ALL" : "UID SEARCH ALL", searchResult,
            &ranges, &response);

    /* The newest COUNT UIDs after the OFFSET newest, from the top of the
     * highest ranges down. */
    struct Text set = {0};
    /* Appending nothing allocates, so set.data is an empty string, not null. */
    append(&set, "", 0);
    long wanted = count;
    long skip = offset;
    /* Ranges are taken from the last one back, so this picks the newest UIDs when the server lists
       them ascending. skip first drops whole ranges, then trims the top of a partial one. With
       ranges 1:50 and 60:100, COUNT 10 and OFFSET 45: 60:100 is skipped (skip 45 becomes 4), then
       1:50 is trimmed to end at 46 and cut to 10, giving "37:46". */
    for (size_t i = ranges.count; i-- > 0 && wanted > 0;) {
        unsigned long last = ranges.last[i];
        unsigned long span = last - ranges.first[i] + 1;
        if ((unsigned long)skip >= span) {
            skip -= (long)span;
            continue;
        }
        last -= (unsigned long)skip;
        span -= (unsigned long)skip;
        skip = 0;
        if ((unsigned long)wanted < span) {
            span = (unsigned long)wanted;
        }
        char piece[64];
        snprintf(piece, sizeof piece, "%s%lu:%lu", set.size ? "," : "", last - span + 1, last);
        append(&set, piece, strlen(piece));
        wanted -= (long)span;
    }
    int fetched = 0;
    /* An empty mailbox or an offset past the end sends no FETCH, so the header fetches figure
       prints 0 rather than 1. */
    if (set.size > 0) {
        struct Text fetch = {0};
        append(&fetch, "UID FETCH ", 10);
        append(&fetch, set.data, set.size);
        const char* items = " (FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER.FIELDS (DATE FROM "
                            "TO SUBJECT CONTENT-TYPE)])";
        append(&fetch, items, strlen(items));
        command("d", fetch.data, countFetched, &fetched, &response);
        free(fetch.data);
    }
    printf("floor: %d fetched of %lu, %d round trips, %d header fetches, %llu bytes read\n",
           fetched, ranges.total, roundTrips, set.size > 0, bytesRead);

    /* Teardown happens only on success; every failure path leaves through die. */
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(context);
    close(fd);
    free(response.data);
    free(set.data);
    free(ranges.first);
    free(ranges.last);
    return 0;
}
