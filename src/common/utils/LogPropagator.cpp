#include "common/utils/LogPropagator.h"

#include "common/chatter_lib/LogLine.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <algorithm>
#include <mutex>

namespace misc {

namespace {

// Serialises every propagation and every change of the source graph in the process.
boost::recursive_mutex& propagationLock()
{
    // Built on first use, so a propagator used during static initialisation finds it ready.
    static boost::recursive_mutex lock;
    return lock;
}

// Serialises the check and the change of the source graph, so that two threads adding
// each other's propagators cannot both pass the cycle check. Never held while anything
// else is locked or called: a thread connecting while subscribers run (which may wait for
// that thread) is never kept waiting by them.
std::mutex& sourceGraphLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

std::string indentText(const std::string& text, int indent)
{
    if (indent < 1)
        return text;
    // With an indent of 1, the lines "a" and "b" become one line: two blanks, a, two blanks, b. An
    // indent of 1000 counts as 256 steps, so 512 blanks.
    const std::size_t steps = static_cast<std::size_t>(std::min(indent, LogPropagator::kMaxIndent));
    const std::string prefix(2 * steps, ' ');
    std::string result = prefix;
    result.reserve(prefix.size() + text.size());
    for (const char c : text) {
        if (c == '\n')
            result += prefix;
        else
            result += c;
    }
    return result;
}

LogPropagator::LogPropagator(const std::string& name)
    : m_name(name), m_node(std::make_shared<Node>())
{
}

LogPropagator::~LogPropagator() = default;

std::size_t LogPropagator::cachedCount() const
{
    boost::lock_guard<boost::recursive_mutex> guard(propagationLock());
    return m_cache.size();
}

// Walks from a node up through its sources with an explicit stack; the seen list keeps an ancestor
// shared by several paths from being expanded twice. The caller must hold propagationLock(), as
// the source lists are read here.
bool LogPropagator::reaches(const std::shared_ptr<Node>& from, const Node* target)
{
    std::vector<std::shared_ptr<Node>> pending{from};
    std::vector<const Node*> seen;
    while (!pending.empty()) {
        const std::shared_ptr<Node> node = pending.back();
        pending.pop_back();
        if (node.get() == target)
            return true;
        if (std::find(seen.begin(), seen.end(), node.get()) != seen.end())
            continue;
        seen.push_back(node.get());
        for (const std::weak_ptr<Node>& source : node->sources) {
            if (std::shared_ptr<Node> alive = source.lock())
                pending.push_back(std::move(alive));
        }
    }
    return false;
}

LogPropagator::SourceRefusal LogPropagator::recordSource(LogPropagator& source)
{
    if (&source == this)
        return SourceRefusal::Itself;
    const std::lock_guard<std::mutex> guard(sourceGraphLock());
    auto& sources = m_node->sources;
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [](const std::weak_ptr<Node>& node) { return node.expired(); }),
                  sources.end());
    const bool known =
        std::any_of(sources.begin(), sources.end(),
                    [&](const std::weak_ptr<Node>& node) { return node.lock() == source.m_node; });
    if (known)
        return SourceRefusal::Known;
    if (reaches(source.m_node, m_node.get()))
        return SourceRefusal::Cycle;
    sources.push_back(source.m_node);
    return SourceRefusal::None;
}

void LogPropagator::addSource(LogPropagator& source)
{
    // Not under the propagation lock: connecting takes only the signal's own lock, so a
    // subscriber that waits for a thread adding a source does not wait for ever.
    switch (recordSource(source)) {
    case SourceRefusal::Itself:
        logWarning() << "LogPropagator::addSource:" << m_name << "cannot be its own source";
        return;
    case SourceRefusal::Known:
        logWarning() << "LogPropagator::addSource:" << source.m_name << "is already a source of"
                     << m_name;
        return;
    case SourceRefusal::Cycle:
        logWarning() << "LogPropagator::addSource:" << source.m_name << "already hears" << m_name
                     << "- the pair would pass texts round for ever";
        return;
    case SourceRefusal::None: break;
    }
    // A signal connected as a slot is tracked: the connection ends when this one goes.
    source.m_signal.connect(m_signal);
}

void LogPropagator::propagate(int first, int second, const std::string& text, int indent)
{
    boost::lock_guard<boost::recursive_mutex> guard(propagationLock());
    const std::string handed = indentText(text, indent);
    if (m_signal.empty()) {
        // A cache of 500 still takes one more; the next text finds 501, drops them all and is
        // stored alone.
        if (m_cache.size() > kCacheLimit)
            m_cache.clear();
        m_cache.push_back(CacheEntry{first, second, handed});
        logDebug() << "!! " << m_name << "(" << static_cast<const void*>(this) << "): " << handed
                   << std::endl;
        return;
    }
    // A subscriber that propagates through this object again sees an empty cache.
    std::vector<CacheEntry> cached;
    cached.swap(m_cache);
    for (const CacheEntry& entry : cached)
        m_signal(this, entry.first, entry.second, m_name, entry.text);
    m_signal(this, first, second, m_name, handed);
}

void LogPropagator::propagate(int first, int second, std::ostringstream& stream, int indent)
{
    const std::string text = stream.str();
    // The stream is emptied only after delivery, so an exception from a subscriber leaves its text
    // in place.
    propagate(first, second, text, indent);
    stream.clear();
    stream.str(std::string());
}

}  // namespace misc
