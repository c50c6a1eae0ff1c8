// The plainest way to start a step: fork, execve /bin/sh -c LINE, wait4.
// Prints the step's maximum resident size in KiB, as wait4 reports it. Kept
// small, so that the copy fork makes of it weighs less than any step.
//
// usage: fork_exec LINE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    char sh[] = "sh", dashC[] = "-c";
    char* args[] = {sh, dashC, argv[1], nullptr};
    execve("/bin/sh", args, environ);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
