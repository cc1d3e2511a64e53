/* The least a run can cost: open the file, read its first 20 bytes, start
 * `true` along PATH and wait for it. */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    char buf[20];
    char *args[] = {"true", argv[argc > 1 ? 1 : 0], 0};
    pid_t pid;
    int st = 0;
    int fd = open(argc > 1 ? argv[1] : "/dev/null", O_RDONLY);
    if (fd < 0 || read(fd, buf, sizeof buf) < 0)
        return 255;
    close(fd);
    if (posix_spawnp(&pid, "true", 0, 0, args, environ) != 0)
        return 255;
    waitpid(pid, &st, 0);
    return WEXITSTATUS(st);
}
