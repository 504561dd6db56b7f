// A program run as a child process, without a shell: its input given, its
// output, error output and exit code taken.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; it is used to give the child the parent's
// environment.
extern char** environ;

namespace querytest {

struct ProgramRun {
    // Stays -1 when a pipe or the spawn fails, and is -1 too when a signal ended the child.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program (no shell) with `input` on its standard input.
inline ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input)
{
    ProgramRun run;
    int in[2], out[2], err[2];
    if (pipe(in) != 0) return run;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return run;
    }
    if (pipe(err) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child has to drop its copies, above all the write end of its own input, or it would not
    // see that input end.
    for (int fd : {in[1], out[0], err[0], in[0], out[1], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, since the reads below end only when no write end is open.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Input and error output get threads of their own: with one thread, a full pipe could leave
    // parent and child waiting for each other.
    std::thread writer([fd = in[1], &input] {
        for (size_t done = 0; done < input.size();) {
            const ssize_t n = write(fd, input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    std::thread errors([fd = err[0], &run] {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<size_t>(n));
        close(fd);
    });
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    // Joined before returning, because the threads use input and run by reference.
    writer.join();
    errors.join();
    if (spawned != 0) return run;
    int status = 0;
    // The wait comes after the reading, as a child blocked on a full pipe would not exit.
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace querytest
