#include "comms/StringFieldScript.h"

#include "comms/GoldenFrames.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kScript = TQ_SOURCE_DIR "/tests/comms/string_field.py";

// Runs the script with the arguments and returns its standard output.
std::string runScript(std::vector<std::string> args)
{
    args.insert(args.begin(), {TQ_PYTHON, kScript});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = -1;
    const int rc = posix_spawn(&child, TQ_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot run string_field.py");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("string_field.py failed");
    return text;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> pythonStringFields(const std::vector<std::string>& values)
{
    std::vector<std::string> args = {"encode"};
    for (const std::string& value : values)
        args.push_back(toHex(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    return linesOf(runScript(args));
}

std::vector<DecodedStringField> pythonDecodeStringFields(const std::vector<std::string>& fieldsHex)
{
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), fieldsHex.begin(), fieldsHex.end());
    std::vector<DecodedStringField> decoded;
    for (const std::string& line : linesOf(runScript(args))) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        DecodedStringField field;
        field.ok = object.value("ok").toBool();
        field.text = object.value("text").toString().toStdString();
        field.error = object.value("error").toString().toStdString();
        decoded.push_back(field);
    }
    return decoded;
}
