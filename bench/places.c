/* The least that reading N random places of 4 bytes in a cached file costs
 * on this machine, in each way the system offers: one pread a place; the
 * file read through in 64 KiB parts; parts of at most 64 KiB that read
 * through gaps of at most 4, 8 or 16 KiB; a memory map touching the places,
 * plain, with MADV_RANDOM, MADV_WILLNEED or MADV_POPULATE_READ. Prints the
 * median of 51 rounds of each, in ms.
 * Usage: places FILE [N]   (N: 10000) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

enum { rounds = 51, part = 65536, sig = 4 };

static int fd;
static off_t size;
static off_t *at;
static size_t n;
static unsigned char buf[part + sig];
static volatile unsigned sum;
static off_t gap;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void each_pread(void)
{
    for (size_t i = 0; i < n; ++i)
        if (pread(fd, buf, sig, at[i]) == sig)
            sum += buf[0];
}

static void through(void)
{
    for (off_t o = 0; o < at[n - 1] + sig; o += part)
        if (pread(fd, buf, part, o) > 0)
            sum += buf[0];
}

/* Places closer than `gap` are read in one part of at most 64 KiB. */
static void gaps(void)
{
    for (size_t i = 0; i < n;) {
        off_t start = at[i], end = at[i] + sig;
        size_t j = i + 1;
        while (j < n && at[j] <= end + gap && at[j] + sig - start <= part)
            end = at[j++] + sig;
        if (pread(fd, buf, (size_t)(end - start), start) > 0)
            sum += buf[0];
        i = j;
    }
}

static void mapped(int advice)
{
    unsigned char *m = mmap(0, (size_t)size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (m == MAP_FAILED)
        exit(1);
    if (advice >= 0 && madvise(m, (size_t)size, advice) != 0)
        exit(2);
    for (size_t i = 0; i < n; ++i)
        sum += m[at[i]];
    munmap(m, (size_t)size);
}

static int cmp_off(const void *a, const void *b)
{
    off_t x = *(const off_t *)a, y = *(const off_t *)b;
    return (x > y) - (x < y);
}

static int cmp_d(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(void (*f)(void), int advice)
{
    double t[rounds];
    for (int r = 0; r < rounds; ++r) {
        double s = now();
        if (f)
            f();
        else
            mapped(advice);
        t[r] = now() - s;
    }
    qsort(t, rounds, sizeof t[0], cmp_d);
    return t[rounds / 2];
}

int main(int argc, char **argv)
{
    struct stat st;
    if (argc < 2 || (fd = open(argv[1], O_RDONLY)) < 0 || fstat(fd, &st))
        return 1;
    size = st.st_size;
    n = argc > 2 ? strtoul(argv[2], 0, 10) : 10000;
    at = malloc(n * sizeof *at);
    srand(7);
    for (size_t i = 0; i < n; ++i)
        at[i] = (off_t)(((uint64_t)rand() << 31 | (uint64_t)rand()) %
                        (uint64_t)(size - sig));
    qsort(at, n, sizeof at[0], cmp_off);
    through(); /* into the cache */
    printf("%zu places in %lld bytes, median of %d rounds, ms\n", n,
           (long long)size, rounds);
    printf("pread each place\t%.3f\n", median(each_pread, 0));
    printf("read through, 64 KiB parts\t%.3f\n", median(through, 0));
    for (gap = 4096; gap <= 16384; gap *= 2)
        printf("parts through gaps of %lld KiB\t%.3f\n", (long long)gap / 1024,
               median(gaps, 0));
    printf("mmap, touch each place\t%.3f\n", median(0, -1));
    printf("mmap, MADV_RANDOM\t%.3f\n", median(0, MADV_RANDOM));
    printf("mmap, MADV_WILLNEED\t%.3f\n", median(0, MADV_WILLNEED));
    printf("mmap, MADV_POPULATE_READ\t%.3f\n", median(0, MADV_POPULATE_READ));
    return 0;
}
