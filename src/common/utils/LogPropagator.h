#pragma once

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace misc {

// Forwards diagnostic texts of a component to its subscribers. The two integers travel
// unchanged from the caller to the subscribers; the class gives them no meaning. Without a
// subscriber a propagator keeps its texts in a bounded cache, writes each to the log at
// level D, and hands the cache on, oldest first, with the next text that finds one.
// Propagators chain: a listener re-emits every text of its sources with the source's
// address and name. Every propagation in the process runs under one recursive lock, held
// while the subscribers run: they see one text at a time and may propagate again. Adding a
// source does not take that lock, only the signal's own (and, briefly, the lock of the
// source graph), so a subscriber may wait for a thread that adds a source.
class LogPropagator {
public:
    // (originating propagator, first int, second int, its name, the text)
    using Signal = boost::signals2::signal<void(const void*, int, int, const std::string&,
                                                const std::string&)>;

    // At most this many cached texts are kept before the cache is emptied (one more text
    // then lands in it, so it holds at most kCacheLimit + 1).
    static constexpr std::size_t kCacheLimit = 500;
    // Indent steps beyond this are taken as this many (two blanks each).
    static constexpr int kMaxIndent = 256;

    explicit LogPropagator(const std::string& name);
    virtual ~LogPropagator();
    LogPropagator(const LogPropagator&) = delete;
    LogPropagator& operator=(const LogPropagator&) = delete;

    // Makes this propagator a subscriber of `source`; the connection ends by itself when
    // this propagator goes. Refused, with a warning in the log, for this propagator itself,
    // a source already added, and a source that already hears this one (directly or through
    // others), which would hand each text round for ever.
    virtual void addSource(LogPropagator& source);
    // Hands one text on; an indent of 1 or more puts two blanks per step before the text
    // and in place of every line feed.
    virtual void propagate(int first, int second, const std::string& text, int indent);
    // Hands on the stream's text, then empties the stream and clears its state.
    virtual void propagate(int first, int second, std::ostringstream& stream, int indent);

    Signal& signal() { return m_signal; }
    const std::string& name() const { return m_name; }
    std::size_t cachedCount() const;

private:
    struct CacheEntry {
        int first;
        int second;
        std::string text;
    };
    // This propagator's place in the graph of sources, kept apart so that a source can be
    // told from a new object at the same address once it has gone.
    struct Node {
        std::vector<std::weak_ptr<Node>> sources;
    };

    // Why a source is not added; None when it has been recorded in the graph.
    enum class SourceRefusal { None, Itself, Known, Cycle };

    static bool reaches(const std::shared_ptr<Node>& from, const Node* target);
    SourceRefusal recordSource(LogPropagator& source);

    Signal m_signal;
    std::string m_name;
    std::vector<CacheEntry> m_cache;
    std::shared_ptr<Node> m_node;
};

// The text with an indent applied (see LogPropagator::propagate).
std::string indentText(const std::string& text, int indent);

}  // namespace misc
