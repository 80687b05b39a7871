/*
 * Turns the text of a crash log into a list of Report values that tests can check. parseReports
 * runs one reader over the whole text, and each call of read() consumes one report from the shared
 * position `pos`. The sections are read in a fixed order (ring, threads, reason, exceptions,
 * memory, modules, stacks), because each starts where the one before it stopped. A step that meets
 * something unexpected sets Report::error and returns false; that ends the reading and leaves the
 * fields filled so far in place.
 */
#include "CrashTestSupport.h"

#include <regex>

namespace crash_test {

namespace {

// Walks a report text; every step either takes what the format prescribes or fails.
class ReportReader {
public:
    explicit ReportReader(const std::string& text) : text(text) {}

    bool atEnd() const { return pos >= text.size(); }
    bool read(Report& report);

private:
    bool lookingAt(const std::string& literal) const
    {
        // At the end of the text this compares with an empty rest, so a non-empty literal gives
        // false rather than an error.
        return text.compare(pos, literal.size(), literal) == 0;
    }
    bool take(const std::string& literal)
    {
        if (!lookingAt(literal))
            return false;
        pos += literal.size();
        return true;
    }
    // The text up to the next line feed (which is taken too).
    std::string line()
    {
        const std::size_t end = text.find('\n', pos);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        std::string result = text.substr(pos, stop - pos);
        // A last line without a line feed moves pos to the end of the text. Called at the end,
        // line() returns "" and pos stays, so loops have to test atEnd() themselves.
        pos = end == std::string::npos ? text.size() : end + 1;
        return result;
    }
    std::string peekLine() const
    {
        const std::size_t end = text.find('\n', pos);
        return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    }
    // Returns false in every case, so a step can record the error and give up in one statement.
    bool fail(Report& report, const std::string& what)
    {
        report.error =
            what + " at offset " + std::to_string(pos) + ": \"" + peekLine().substr(0, 120) + "\"";
        return false;
    }

    bool readRing(Report& report);
    bool readThreads(Report& report);
    void readReason(Report& report);
    bool readExceptions(Report& report);
    bool readMemory(Report& report);
    bool readModules(Report& report);
    bool readStacks(Report& report);
    bool startsNextReport() const;

    // Not a copy: the string given to the constructor must outlive the reader.
    const std::string& text;
    // Offset of the next unread character. It never passes text.size(); beyond that, compare and
    // substr would throw std::out_of_range.
    std::size_t pos = 0;
};

// Callers pass digits that a pattern has already checked, without "0x". Base 16 takes both letter
// cases, which is needed because addresses come in upper case and Information values in lower
// case.
std::uintptr_t hexValue(const std::string& digits)
{
    return static_cast<std::uintptr_t>(std::stoull(digits, nullptr, 16));
}

bool ReportReader::read(Report& report)
{
    // The ring is optional, so this only looks; readRing then matches the full header from the
    // same position.
    if (lookingAt("Brindle Zovodev version ") && !readRing(report))
        return false;
    if (!readThreads(report))
        return false;
    // There is no result to test, since any text, even an empty one, is a valid reason. If no end
    // marker follows, the reason swallows the rest and readMemory fails.
    readReason(report);
    return readExceptions(report) && readMemory(report) && readModules(report) &&
           readStacks(report);
}

bool ReportReader::readRing(Report& report)
{
    static const std::regex header(
        "Brindle Zovodev version ([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)\r\n"
        "Debug chatter follows\\.\\.\\. approximately ([0-9]+) lines of chatter\\.\r\n\r\n");
    std::smatch match;
    // The match keeps iterators into the searched string, so the rest is a named copy that lives
    // as long as `match`. match_continuous ties the header to its start while letting more text
    // follow.
    const std::string rest = text.substr(pos);
    if (!std::regex_search(rest, match, header, std::regex_constants::match_continuous))
        return fail(report, "ring header");
    report.hasRing = true;
    report.version = match[1];
    report.ringCount = std::stol(match[2]);
    pos += static_cast<std::size_t>(match.length(0));
    // The marker begins with a line end of its own, so the content keeps the one of the last ring
    // line. From "a\r\n\r\nEnd debug chatter.\r\n" the content is "a\r\n", which gives the single
    // line "a"; an empty ring gives no lines.
    const std::string end = "\r\nEnd debug chatter.\r\n";
    const std::size_t stop = text.find(end, pos);
    if (stop == std::string::npos)
        return fail(report, "ring end");
    const std::string content = text.substr(pos, stop - pos);
    for (std::size_t start = 0; start < content.size();) {
        const std::size_t next = content.find("\r\n", start);
        if (next == std::string::npos)
            return fail(report, "ring line without its line end");
        report.ringLines.push_back(content.substr(start, next - start));
        start = next + 2;
    }
    pos = stop + end.size();
    return true;
}

bool ReportReader::readThreads(Report& report)
{
    static const std::regex first("pid ([0-9]+) thread ([0-9]+) is getting backtrace");
    static const std::regex entry("thread ([0-9]+)( is getting backtrace| suspending\\.\\.\\.)");
    std::smatch match;
    std::string current = line();
    if (!std::regex_match(current, match, first))
        return fail(report, "pid line");
    report.pid = std::stol(match[1]);
    report.currentThread = std::stol(match[2]);
    for (;;) {
        if (atEnd())
            return fail(report, "thread list without its end");
        current = line();
        if (current == "all threads suspended")
            return true;
        if (std::regex_match(current, match, entry)) {
            // The second group keeps its leading blank: "thread 12 suspending..." is stored as 12
            // and " suspending...".
            report.threadLines.emplace_back(std::stol(match[1]), match[2]);
        } else if (current.rfind("Unable to suspend thread ", 0) == 0 ||
                   current == "Unable to snapshot thread state") {
            report.suspensionFailures.push_back(current);
        } else {
            return fail(report, "thread list line");
        }
    }
}

void ReportReader::readReason(Report& report)
{
    // The reason is free text; whatever comes first of the next items ends it.
    std::size_t stop = text.size();
    // The order of the markers does not matter, because the smallest offset wins. Later reports in
    // the same text may hold the same markers, but find returns the first one after pos.
    for (const char* marker :
         {"\nEXCEPTION RECORD\n", "Exception pointers given, no exception record.\n",
          "     Working set: ", "GetProcessMemoryInfo() failed: "}) {
        const std::size_t found = text.find(marker, pos);
        if (found != std::string::npos && found < stop)
            stop = found;
    }
    report.reason = text.substr(pos, stop - pos);
    pos = stop;
}

bool ReportReader::readExceptions(Report& report)
{
    // This line takes the place of the exception records, so none are looked for after it.
    if (take("Exception pointers given, no exception record.\n")) {
        report.exceptionPointersWithoutRecord = true;
        return true;
    }
    static const std::regex flags("Flags: 0x([0-9a-f]{8,})");
    static const std::regex address("@ 0x([0-9A-F]{16})");
    static const std::regex information("Information\\[([0-9]+)\\]: 0x([0-9a-f]{8,})");
    // Having no block at all is valid too; the loop then does nothing and pos stays for
    // readMemory.
    while (take("\nEXCEPTION RECORD\n")) {
        ExceptionBlock block;
        block.name = line();
        std::smatch match;
        std::string current = line();
        if (!std::regex_match(current, match, flags))
            return fail(report, "exception flags");
        block.flags = match[1];
        current = line();
        if (!std::regex_match(current, match, address))
            return fail(report, "exception address");
        block.address = hexValue(match[1]);
        // Peeking leaves the first line that is not an Information line for the next step. The
        // numbers must count up from 0: after Information[0] the vector's size is 1, so a
        // following Information[2] is an error.
        for (std::string next = peekLine(); std::regex_match(next, match, information);
             next = peekLine()) {
            if (std::stoul(match[1]) != block.information.size())
                return fail(report, "information number");
            block.information.push_back(hexValue(match[2]));
            line();
        }
        report.exceptions.push_back(block);
    }
    return true;
}

bool ReportReader::readMemory(Report& report)
{
    static const std::regex failure("GetProcessMemoryInfo\\(\\) failed: ([0-9]+)d");
    std::smatch match;
    std::string current = peekLine();
    // One failure line replaces all four figures. The "d" after the number belongs to the format
    // and is not stored.
    if (std::regex_match(current, match, failure)) {
        report.memoryFailure = match[1];
        line();
        return true;
    }
    for (const char* label :
         {"     Working set: ", "Peak working set: ", "       Committed: ", "     Peak commit: "}) {
        current = line();
        static const std::regex value("([0-9]+)d");
        const std::string prefix = label;
        // A wrong label leaves the number empty, and the pattern refuses that because it needs a
        // digit. "     Working set: 4096d" leaves "4096d", stored as 4096 under the label with its
        // blanks and colon.
        const std::string number =
            current.rfind(prefix, 0) == 0 ? current.substr(prefix.size()) : std::string();
        if (!std::regex_match(number, match, value))
            return fail(report, std::string("memory line ") + label);
        report.memory[prefix] = std::stoull(match[1]);
    }
    return true;
}

bool ReportReader::readModules(Report& report)
{
    if (!take("\nLoaded modules:\n"))
        return fail(report, "modules heading");
    // The name may not contain a colon, so the path keeps its own: "C:\a\b.dll:b.dll" splits into
    // "C:\a\b.dll" and "b.dll". The result, the PDB text and the file version must fit the pattern
    // but are not stored.
    static const std::regex module(
        "(.*):([^:]*) \\(([0-9A-F]{16})\\), size: ([0-9]+) \\(result: (-?[0-9]+)\\), "
        "SymType: '([^']*)', PDB: '([^']*)'(, fileVersion: [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+)?");
    std::smatch match;
    // The line feed before "thread " stays unread, because readStacks begins by taking it.
    while (!atEnd() && !lookingAt("\nthread ")) {
        const std::string current = line();
        if (current.rfind("SymInit: Symbol-SearchPath: '", 0) == 0 ||
            current.rfind("OS-Version: ", 0) == 0) {
            report.symInitLines.push_back(current);
        } else if (current.rfind("ERROR: ", 0) == 0) {
            report.errorLines.push_back(current);
        } else if (std::regex_match(current, match, module)) {
            report.modules.push_back(
                Module{match[1], match[2], hexValue(match[3]), std::stoull(match[4]), match[6]});
        } else {
            return fail(report, "module line");
        }
    }
    return true;
}

// A report opens with the ring header or, without a ring, with the pid line, so both are tested.
// Nothing is consumed; the next read() needs that line.
bool ReportReader::startsNextReport() const
{
    static const std::regex pidLine("pid [0-9]+ thread [0-9]+ is getting backtrace");
    const std::string next = peekLine();
    return lookingAt("Brindle Zovodev version ") || std::regex_match(next, pidLine);
}

bool ReportReader::readStacks(Report& report)
{
    static const std::regex currentHeading("thread ([0-9]+) \\(current\\)");
    static const std::regex heading("thread ([0-9]+)");
    static const std::regex withLine("(.+?) \\(([0-9]+)\\): (.*) \\(([^()]*)\\)");
    static const std::regex withoutLine(
        "([0-9A-F]{16}) \\((.*?)\\): \\(filename not available\\): (.*) \\(([^()]*)\\)");
    static const std::regex addressInType("[^ ]+ @ ([0-9A-F]{16})");
    std::smatch match;
    if (!take("\n"))
        return fail(report, "current stack");
    std::string current = line();
    if (!std::regex_match(current, match, currentHeading))
        return fail(report, "current stack heading");
    // Adding this entry before the loop guarantees that stacks.back() exists when the first frame
    // is stored.
    report.stacks.emplace_back(std::stol(match[1]), std::vector<Frame>{});
    while (!atEnd() && !startsNextReport()) {
        current = line();
        if (current.empty()) {
            // A blank line only separates stacks, so the heading of another thread must follow it.
            const std::string next = line();
            if (!std::regex_match(next, match, heading))
                return fail(report, "stack heading");
            report.stacks.emplace_back(std::stol(match[1]), std::vector<Frame>{});
            continue;
        }
        Frame frame;
        // The order of these tests matters. "0000000000401000 (123): (filename not available): f
        // (x)" would also fit withLine, with 123 as its line number, and so could an ERROR line.
        if (std::regex_match(current, match, withoutLine)) {
            frame.hasAddress = true;
            frame.address = hexValue(match[1]);
            frame.module = match[2];
            frame.function = match[3];
            frame.symbolType = match[4];
        } else if (current.rfind("ERROR: ", 0) == 0) {
            report.errorLines.push_back(current);
            continue;
        } else if (std::regex_match(current, match, withLine)) {
            frame.file = match[1];
            frame.line = std::stoi(match[2]);
            frame.function = match[3];
            frame.symbolType = match[4];
            // regex_match does not accept a temporary string, and its results point into the
            // argument, hence the named copy. For "X @ 0000000000401000" the address becomes
            // 0x401000, while symbolType keeps the whole text.
            const std::string type = match[4];
            if (std::regex_match(type, match, addressInType)) {
                frame.hasAddress = true;
                frame.address = hexValue(match[1]);
            }
        } else {
            return fail(report, "frame line");
        }
        report.stacks.back().second.push_back(frame);
    }
    return true;
}

}  // namespace

std::vector<Report> parseReports(const std::string& text)
{
    std::vector<Report> reports;
    ReportReader reader(text);
    while (!reader.atEnd()) {
        reports.emplace_back();
        // A report that fails stays in the list as the last element, with its error set. Reading
        // stops there because pos is no longer known to be at the start of a report. An empty text
        // gives an empty list.
        if (!reader.read(reports.back()))
            break;
    }
    return reports;
}

}  // namespace crash_test
