/* gmime-parse [--repeat K] PATH...
 * Parses every message (.eml, .txt, .msg) named or found under the folders
 * with GMime 3 and does the work that `qp-corpus mime` does for each, no more:
 * the fields a message list shows (subject, from, to, cc, date, message id),
 * the part tree (enclosed messages included), and every leaf body decoded
 * from its transfer encoding into a null stream. Only the bodies we convert
 * go through a charset filter: text/plain and the first text/html that are
 * not attachments, in a charset other than UTF-8 or US-ASCII. As in a
 * long-running client, each charset's converter (one iconv descriptor) is
 * opened once, before the clock starts, and reset between bodies; the
 * messages are wrapped in memory streams without copying. Prints a summary
 * line in the form of qp-corpus:
 * "gmime: N messages, B bytes, T s, X MB/s, Y messages/s; best pass ..."
 * (parse time only, K repetitions). */
#define _GNU_SOURCE
#include <ftw.h>
#include <gmime/gmime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

typedef struct {
    char* path;
    char* data;
    size_t size;
} Message;

static Message* messages;
static size_t count, capacity;

static int wanted(const char* path) {
    const char* dot = strrchr(path, '.');
    return dot &&
           (!strcasecmp(dot, ".eml") || !strcasecmp(dot, ".txt") || !strcasecmp(dot, ".msg"));
}

static void add(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        return;
    }
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    char* data = malloc(size > 0 ? (size_t)size : 1);
    size_t got = size > 0 ? fread(data, 1, (size_t)size, file) : 0;
    fclose(file);
    if (count == capacity) {
        capacity = capacity ? capacity * 2 : 64;
        messages = realloc(messages, capacity * sizeof *messages);
    }
    messages[count++] = (Message){strdup(path), data, got};
}

static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
    (void)st;
    (void)ftw;
    if (type == FTW_F && wanted(path)) {
        add(path);
    }
    return 0;
}

static int byPath(const void* a, const void* b) {
    return strcmp(((const Message*)a)->path, ((const Message*)b)->path);
}

static size_t decodedBytes;

/* Charset filters by lower-cased charset name, made before the clock. */
static GHashTable* filters;
static int collecting;

typedef struct {
    int htmlSeen;
} Walk;

static int isUtf8OrAscii(const char* charset) {
    return !g_ascii_strcasecmp(charset, "utf-8") || !g_ascii_strcasecmp(charset, "utf8") ||
           !g_ascii_strcasecmp(charset, "us-ascii") || !g_ascii_strcasecmp(charset, "ascii");
}

/* The converter for this part when qp-corpus converts its charset. */
static GMimeFilter* converterFor(GMimeObject* object, Walk* walk) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    if (!type || (disposition && g_mime_content_disposition_is_attachment(disposition))) {
        return NULL;
    }
    if (g_mime_content_type_is_type(type, "text", "html")) {
        if (walk->htmlSeen) {
            return NULL;
        }
        walk->htmlSeen = 1;
    } else if (!g_mime_content_type_is_type(type, "text", "plain")) {
        return NULL;
    }
    const char* charset = g_mime_content_type_get_parameter(type, "charset");
    if (!charset || isUtf8OrAscii(charset)) {
        return NULL;
    }
    char* key = g_ascii_strdown(charset, -1);
    GMimeFilter* filter = g_hash_table_lookup(filters, key);
    if (!filter && collecting) {
        /* A charset iconv cannot convert gets no filter; its body is copied. */
        filter = g_mime_filter_charset_new(charset, "utf-8");
        if (filter) {
            g_hash_table_insert(filters, key, filter);
            return filter;
        }
    }
    g_free(key);
    return filter;
}

static void decodePart(GMimeObject* parent, GMimeObject* object, gpointer user) {
    (void)parent;
    Walk* walk = user;
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* enclosed = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (enclosed) {
            g_mime_message_foreach(enclosed, decodePart, walk);
        }
        return;
    }
    if (!GMIME_IS_PART(object)) {
        return;
    }
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (!content) {
        return;
    }
    GMimeFilter* convert = converterFor(object, walk);
    if (collecting) {
        return;
    }
    GMimeStream* null = g_mime_stream_null_new();
    if (convert) {
        GMimeStream* filtered = g_mime_stream_filter_new(null);
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), convert);
        g_mime_data_wrapper_write_to_stream(content, filtered);
        g_mime_stream_flush(filtered);
        g_object_unref(filtered);
        g_mime_filter_reset(convert);
    } else {
        g_mime_data_wrapper_write_to_stream(content, null);
    }
    decodedBytes += (size_t)GMIME_STREAM_NULL(null)->written;
    g_object_unref(null);
}

static size_t addresses(InternetAddressList* list) {
    size_t total = 0;
    int n = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        const char* name = internet_address_get_name(address);
        total += 1 + (name ? strlen(name) : 0);
    }
    return total;
}

static void parseOne(GByteArray* bytes) {
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(bytes);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, NULL);
    if (parsed) {
        /* The fields a message list shows. */
        const char* subject = g_mime_message_get_subject(parsed);
        decodedBytes += subject ? strlen(subject) : 0;
        decodedBytes += addresses(g_mime_message_get_from(parsed));
        decodedBytes += addresses(g_mime_message_get_to(parsed));
        decodedBytes += addresses(g_mime_message_get_cc(parsed));
        decodedBytes += g_mime_message_get_date(parsed) ? 1 : 0;
        const char* id = g_mime_message_get_message_id(parsed);
        decodedBytes += id ? strlen(id) : 0;
        Walk walk = {0};
        GMimeObject* body = g_mime_message_get_mime_part(parsed);
        if (body) {
            if (GMIME_IS_MULTIPART(body)) {
                g_mime_multipart_foreach(GMIME_MULTIPART(body), decodePart, &walk);
            } else {
                decodePart(NULL, body, &walk);
            }
        }
        g_object_unref(parsed);
    }
    g_object_unref(parser);
    g_object_unref(stream);
}

static double secondsBetween(const struct timespec* start, const struct timespec* end) {
    return (double)(end->tv_sec - start->tv_sec) + (double)(end->tv_nsec - start->tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
    long repeat = 1;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = strtol(argv[++i], NULL, 10);
            if (repeat < 1) {
                repeat = 1;
            }
        } else {
            struct stat st;
            if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
                nftw(argv[i], visit, 16, FTW_PHYS);
            } else if (stat(argv[i], &st) == 0) {
                add(argv[i]);
            }
        }
    }
    qsort(messages, count, sizeof *messages, byPath);
    g_mime_init();
    size_t bytes = 0;
    GByteArray** arrays = calloc(count ? count : 1, sizeof *arrays);
    for (size_t i = 0; i < count; ++i) {
        bytes += messages[i].size;
        /* A view of the bytes already held, as qp-corpus parses them. */
        arrays[i] = g_byte_array_new();
        arrays[i]->data = (guint8*)messages[i].data;
        arrays[i]->len = (guint)messages[i].size;
    }
    filters = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
    collecting = 1;
    for (size_t i = 0; i < count; ++i) {
        parseOne(arrays[i]);
    }
    collecting = 0;
    decodedBytes = 0;

    double total = 0, best = 0;
    for (long round = 0; round < repeat; ++round) {
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (size_t i = 0; i < count; ++i) {
            parseOne(arrays[i]);
        }
        clock_gettime(CLOCK_MONOTONIC, &end);
        const double seconds = secondsBetween(&start, &end);
        total += seconds;
        best = round == 0 || seconds < best ? seconds : best;
    }
    const double all = (double)count * (double)repeat;
    const double allBytes = (double)bytes * (double)repeat;
    printf("gmime: %.0f messages, %.0f bytes, %.3f s, %.1f MB/s, %.0f messages/s; best pass "
           "%.4f s, %.1f MB/s, %.0f messages/s\n",
           all, allBytes, total, total > 0 ? allBytes / 1e6 / total : 0.0,
           total > 0 ? all / total : 0.0, best, best > 0 ? (double)bytes / 1e6 / best : 0.0,
           best > 0 ? (double)count / best : 0.0);
    for (size_t i = 0; i < count; ++i) {
        arrays[i]->data = NULL;
        arrays[i]->len = 0;
        g_byte_array_free(arrays[i], TRUE);
    }
    free(arrays);
    g_hash_table_destroy(filters);
    g_mime_shutdown();
    return 0;
}
