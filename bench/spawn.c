/* spawn CMD ARGS...: runs CMD once and prints what one run of it cost.
 *
 * CMD's standard output goes to /dev/null, its standard error stays.  On
 * its standard output spawn prints one line,
 *     <wall s> <user s> <system s> <peak KiB>
 * wall from just before the fork to the end of wait4, user and system
 * processor time and the peak resident set size from wait4's rusage (the
 * process and every child it waited for, all of its threads included).
 * Exit status: CMD's, or 128 + the signal that ended it.
 *
 * A process started straight from the benchmark's Python would inherit
 * Python's resident set until its exec, and the kernel keeps that figure
 * as the process's peak; started from this small program, the peak is the
 * tool's own. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval tv) { return (double)tv.tv_sec + (double)tv.tv_usec / 1e6; }

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: spawn CMD ARGS...\n");
        return 2;
    }
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) < 0) {
        perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double wall = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
    printf("%.6f %.6f %.6f %ld\n", wall, seconds(ru.ru_utime), seconds(ru.ru_stime), ru.ru_maxrss);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
