// How much of a long text a view lays out. Laying out costs time in the length of a text, and one
// word of tens of thousands of characters wraps into thousands of lines: table cells
// show at most kShownTextLimit characters of a text, detail labels kShownDetailTextLimit, chat
// bubbles (whose messages may hold many short lines) kShownChatTextLimit, cut with an ellipsis.
// Records, and what is exported or copied from them, keep the whole text. Pure; safe on any thread.
#pragma once

#include <QChar>
#include <QString>

namespace nimbara::ui {

inline constexpr qsizetype kShownTextLimit = 2000;
inline constexpr qsizetype kShownChatTextLimit = 10'000;
// A details pane shows one record at a time: a note of a few pages reads there whole.
inline constexpr qsizetype kShownDetailTextLimit = 20'000;

// `text` as it stands when it has at most `limit` characters; else its first ones (never half of
// a surrogate pair) followed by "…".
inline QString shownText(const QString& text, qsizetype limit = kShownTextLimit) {
    if (text.size() <= limit) {
        return text;
    }
    qsizetype cut = limit;
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}

}  // namespace nimbara::ui
