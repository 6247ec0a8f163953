// Shell commands for the tests, with the reference scripts' Python started
// once per program: a command "/usr/bin/python3 SCRIPT ARGS..." whose words
// need no shell beyond single quotes runs in a fork of script_server.py, which
// has numpy, scipy and aubio imported. A fresh interpreter spends most of a
// short script's time importing them, and the suite runs such scripts by the
// hundred. Any other command, or any command when the server cannot start,
// goes to the shell as before, and so does every command once the program has
// changed its environment since the server started (the server's scripts see
// the environment it started with).
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ondrel::testscripts {

// The script and its arguments when `command` is a Python script call the
// server can take as it stands; nothing otherwise.
inline std::optional<std::string> scriptWords(const std::string& command)
{
    static const std::string python = "/usr/bin/python3 ";
    if (command.compare(0, python.size(), python) != 0)
        return std::nullopt;
    const std::string words = command.substr(python.size());
    // An interpreter option (-c, -m) comes first: not a script.
    if (words.empty() || words[0] == '-')
        return std::nullopt;
    bool quoted = false;
    for (char c : words) {
        if (c == '\'')
            quoted = !quoted;
        else if (c == '\n' || (!quoted && !std::isalnum(static_cast<unsigned char>(c)) &&
                               std::string_view("-_./:,=+%@ ").find(c) == std::string_view::npos))
            return std::nullopt;
    }
    if (quoted)
        return std::nullopt;
    return words;
}

class ScriptServer {
public:
    static ScriptServer& get()
    {
        static ScriptServer server;
        return server;
    }

    // The script's exit status (0 for success), its standard output written
    // to `capture` unless that is empty; nothing when the server is not there.
    std::optional<int> run(const std::string& words, const std::string& capture)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ <= 0 || environment() != environment_)
            return std::nullopt;
        std::error_code ec;
        const std::string cwd = std::filesystem::current_path(ec).string();
        if (ec)
            return std::nullopt;
        const std::string request = cwd + "\n" + capture + "\n" + words + "\n";
        // A server gone answers EPIPE rather than raising SIGPIPE in the program.
        if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return stop();
        std::string answer;
        char c = 0;
        while (::read(socket_, &c, 1) == 1 && c != '\n')
            answer += c;
        if (c != '\n' || answer.empty())
            return stop();
        return std::atoi(answer.c_str());
    }

    ScriptServer(const ScriptServer&) = delete;
    ScriptServer& operator=(const ScriptServer&) = delete;

private:
    ScriptServer()
    {
        const char* root = std::getenv("ONDREL_SOURCE_DIR");
        int ends[2];
        if (root == nullptr || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        socket_ = ends[0];
        environment_ = environment();
        // Moved above the number the server reads it as, so that placing it
        // there is a real copy, which drops close-on-exec.
        const int serverEnd = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
        ::close(ends[1]);
        const std::string script = std::string(root) + "/tests/common/script_server.py";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, serverEnd, 3);
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()), nullptr};
        if (serverEnd < 0 || posix_spawn(&pid_, "/usr/bin/python3", &actions, nullptr, argv, environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(serverEnd);
    }

    ~ScriptServer() { stop(); }

    std::nullopt_t stop()
    {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
        return std::nullopt;
    }

    static std::string environment()
    {
        std::string all;
        for (char** entry = environ; *entry != nullptr; ++entry)
            all.append(*entry).push_back('\0');
        return all;
    }

    std::mutex mutex_;
    std::string environment_;
    pid_t pid_ = 0;
    int socket_ = -1;
};

// std::system's success for `command`.
inline bool shell(const std::string& command)
{
    if (const auto words = scriptWords(command))
        if (const auto status = ScriptServer::get().run(*words, ""))
            return *status == 0;
    return std::system(command.c_str()) == 0;
}

// `command`'s standard output in `text`; false when it could not run or failed.
inline bool shellOutput(const std::string& command, std::string& text)
{
    if (const auto words = scriptWords(command)) {
        std::string capture = (std::filesystem::temp_directory_path() / "ondrel-script-XXXXXX").string();
        const int fd = ::mkstemp(capture.data());
        if (fd >= 0) {
            ::close(fd);
            const auto status = ScriptServer::get().run(*words, capture);
            std::ifstream in(capture, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            ::unlink(capture.c_str());
            if (status)
                return *status == 0;
            text.clear();
        }
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, got);
    return ::pclose(pipe) == 0;
}

} // namespace ondrel::testscripts
