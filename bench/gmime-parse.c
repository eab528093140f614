/* gmime-parse [--repeat K] PATH...
 * Parses every message (.eml, .txt, .msg) named or found under the folders
 * with GMime 3 and does the work that `qp-corpus mime` does for each: the
 * header fields, the part tree (enclosed messages included), and every leaf
 * body decoded from its transfer encoding, text parts also converted from
 * their charset to UTF-8. Prints the same summary line:
 * "gmime: N messages, B bytes, T s, X MB/s" (parse time only, K repetitions). */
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

static void decodePart(GMimeObject* parent, GMimeObject* object, gpointer user) {
    (void)parent;
    (void)user;
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* enclosed = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (enclosed) {
            g_mime_message_foreach(enclosed, decodePart, NULL);
        }
        return;
    }
    if (!GMIME_IS_PART(object)) {
        return;
    }
    GMimePart* part = GMIME_PART(object);
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) {
        return;
    }
    GMimeStream* memory = g_mime_stream_mem_new();
    GMimeStream* target = memory;
    GMimeStream* filtered = NULL;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* charset = type ? g_mime_content_type_get_parameter(type, "charset") : NULL;
    if (type && g_mime_content_type_is_type(type, "text", "*")) {
        filtered = g_mime_stream_filter_new(memory);
        GMimeFilter* convert = g_mime_filter_charset_new(charset ? charset : "us-ascii", "utf-8");
        if (convert) {
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), convert);
            g_object_unref(convert);
        }
        target = filtered;
    }
    g_mime_data_wrapper_write_to_stream(content, target);
    g_mime_stream_flush(target);
    decodedBytes += g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory))->len;
    if (filtered) {
        g_object_unref(filtered);
    }
    g_object_unref(memory);
}

static void parseOne(const Message* message) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message->data, message->size);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, NULL);
    if (parsed) {
        /* The fields the reader shows: decoded subject and address lists. */
        const char* subject = g_mime_message_get_subject(parsed);
        decodedBytes += subject ? strlen(subject) : 0;
        decodedBytes += (size_t)internet_address_list_length(g_mime_message_get_from(parsed));
        GMimeObject* body = g_mime_message_get_mime_part(parsed);
        if (body) {
            if (GMIME_IS_MULTIPART(body)) {
                g_mime_multipart_foreach(GMIME_MULTIPART(body), decodePart, NULL);
            } else {
                decodePart(NULL, body, NULL);
            }
        }
        g_object_unref(parsed);
    }
    g_object_unref(parser);
    g_object_unref(stream);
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
    for (size_t i = 0; i < count; ++i) {
        bytes += messages[i].size;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long round = 0; round < repeat; ++round) {
        for (size_t i = 0; i < count; ++i) {
            parseOne(&messages[i]);
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds =
        (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    const double total = (double)bytes * (double)repeat;
    printf("gmime: %zu messages, %zu bytes, %.3f s, %.1f MB/s\n", count * (size_t)repeat,
           bytes * (size_t)repeat, seconds, seconds > 0 ? total / 1e6 / seconds : 0.0);
    g_mime_shutdown();
    return 0;
}
