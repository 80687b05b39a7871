/*
 * Passes byte strings or hex fields to a Python script as command-line arguments and turns the
 * lines it prints into C++ values. Both entry points put a mode word first and share one runner,
 * which throws if the script cannot start or exits with a nonzero code. Byte strings travel as hex
 * because an argument cannot hold a zero byte.
 */
#include "comms/StringFieldScript.h"

#include "comms/GoldenFrames.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sstream>
#include <stdexcept>

namespace {

const char* const kScript = TQ_SOURCE_DIR "/tests/comms/string_field.py";

// Runs the script with the arguments and returns its standard output.
std::string runScript(std::vector<std::string> args)
{
    // Interpreter and script go in front, so the mode word becomes the script's first own
    // argument.
    args.insert(args.begin(), {TQ_PYTHON, kScript});
    const tqtest::ProcessResult result = tqtest::runProcess(args);
    if (!result.started)
        throw std::runtime_error("cannot run string_field.py");
    if (result.exitCode != 0)
        throw std::runtime_error("string_field.py failed");
    return result.out;
}

}  // namespace

std::vector<std::string> pythonStringFields(const std::vector<std::string>& values)
{
    std::vector<std::string> args = {"encode"};
    for (const std::string& value : values)
        args.push_back(toHex(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    return tqtest::splitLines(runScript(args));
}

std::vector<DecodedStringField> pythonDecodeStringFields(const std::vector<std::string>& fieldsHex)
{
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), fieldsHex.begin(), fieldsHex.end());
    std::vector<DecodedStringField> decoded;
    for (const std::string& line : tqtest::splitLines(runScript(args))) {
        // A line that is no JSON object parses to an empty one, which gives ok false and empty
        // texts instead of an exception.
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        DecodedStringField field;
        field.ok = object.value("ok").toBool();
        field.text = object.value("text").toString().toStdString();
        field.error = object.value("error").toString().toStdString();
        decoded.push_back(field);
    }
    return decoded;
}
