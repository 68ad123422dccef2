/* floor OUT SIZE FILE...: the least a link of FILE... must do, as one process.
 *
 * Each FILE is read with exactly one open, one read of the whole file and
 * one close, into one buffer that keeps every input (as a linker keeps the
 * inputs it reads once); then OUT is created and SIZE bytes, taken from
 * the inputs read, are written to it in blocks of BLOCK bytes.  Nothing is
 * parsed and nothing else is touched, so its time is the floor under a
 * serial link of the same inputs into an output of that size.
 * Exit status: 0, or 1 with a message when a file cannot be read or
 * written. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK = 256 * 1024 };

/* Room for all inputs; only the pages a read fills are ever touched. */
static const size_t CAPACITY = (size_t)1 << 30;

static int fail(const char* what, const char* name) {
    fprintf(stderr, "floor: %s %s\n", what, name);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: floor OUT SIZE FILE...\n");
        return 2;
    }
    const char* out = argv[1];
    char* end = NULL;
    const unsigned long long size = strtoull(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0') return fail("bad size", argv[2]);
    char* buf = malloc(CAPACITY);
    if (buf == NULL) return fail("no memory for", "the inputs");
    size_t used = 0;
    for (int i = 3; i < argc; ++i) {
        int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail("cannot open", argv[i]);
        ssize_t r = read(fd, buf + used, CAPACITY - used);
        if (r < 0 || (size_t)r == CAPACITY - used) return fail("cannot read", argv[i]);
        used += (size_t)r;
        close(fd);
    }
    if (used == 0) {
        memset(buf, 0, BLOCK);
        used = BLOCK;
    }
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create", out);
    unsigned long long done = 0;
    size_t pos = 0;
    while (done < size) {
        size_t n = BLOCK;
        if (n > size - done) n = (size_t)(size - done);
        if (n > used - pos) n = used - pos;
        ssize_t w = write(fd, buf + pos, n);
        if (w <= 0) return fail("cannot write", out);
        done += (unsigned long long)w;
        pos += (size_t)w;
        if (pos == used) pos = 0;
    }
    if (close(fd) != 0) return fail("cannot write", out);
    return 0;
}
