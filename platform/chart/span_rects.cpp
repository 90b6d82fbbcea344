#include "platform/chart/span_rects.h"

#include <algorithm>
#include <climits>

namespace lumetra::platform {

namespace {

// The spans cut to columns [0, columns) and rows [0, rows), in column order and, within a
// column, top to bottom; spans of one column that overlap or touch become one.
std::vector<ColumnSpan> cutAndMerge(const std::vector<ColumnSpan>& spans, int columns, int rows) {
    std::vector<ColumnSpan> s;
    s.reserve(spans.size());
    for (const ColumnSpan& c : spans) {
        const ColumnSpan cut{c.x, std::max(c.top, 0), std::min(c.bottom, rows - 1)};
        if (cut.x >= 0 && cut.x < columns && cut.top <= cut.bottom)
            s.push_back(cut);
    }
    std::sort(s.begin(), s.end(), [](const ColumnSpan& a, const ColumnSpan& b) {
        return a.x != b.x ? a.x < b.x : a.top < b.top;
    });
    std::size_t n = 0;
    for (const ColumnSpan& c : s) {
        if (n > 0 && s[n - 1].x == c.x && c.top <= s[n - 1].bottom + 1)
            s[n - 1].bottom = std::max(s[n - 1].bottom, c.bottom);
        else
            s[n++] = c;
    }
    s.resize(n);
    return s;
}

// Neighbouring columns whose spans share rows give one rectangle over the shared rows. What
// sticks out above it (or below) is, per run of columns, a histogram hanging from one row (or
// standing on it): again the shared rows, then what sticks out further. Each span is cut into
// pieces that do not overlap, and rectangles come out wide where the spans are alike.
class RectCutter {
public:
    RectCutter(const std::vector<ColumnSpan>& spans, std::vector<PixelRect>& out)
        : s_(spans), out_(out) {}

    void run() {
        for (std::size_t k = 0; k < s_.size();)
            k = cutRun(k);
        while (!parts_.empty()) {
            const Part p = parts_.back();
            parts_.pop_back();
            cutPart(p);
        }
    }

private:
    // Spans first..last (indices into s_, inclusive) of neighbouring columns, sticking out
    // beyond edge: above it (their part hangs from row edge) or below it (stands on it).
    struct Part {
        std::size_t first, last;
        int edge;
        bool above;
    };

    void emit(std::size_t first, std::size_t last, int top, int bottom) {
        out_.push_back({s_[first].x, top, s_[last].x - s_[first].x + 1, bottom - top + 1});
    }

    // The longest run from span k of neighbouring columns that share rows: its shared rows
    // become one rectangle. Returns where the next run starts.
    std::size_t cutRun(std::size_t k) {
        int top = s_[k].top, bottom = s_[k].bottom;
        std::size_t e = k;
        while (e + 1 < s_.size() && s_[e + 1].x == s_[e].x + 1 &&
               std::max(top, s_[e + 1].top) <= std::min(bottom, s_[e + 1].bottom)) {
            ++e;
            top = std::max(top, s_[e].top);
            bottom = std::min(bottom, s_[e].bottom);
        }
        emit(k, e, top, bottom);
        queueRest(k, e, top, bottom);
        return e + 1;
    }

    // A part's rows that all its spans share become one rectangle; the rest is queued.
    void cutPart(const Part& p) {
        if (p.above) {
            int top = s_[p.first].top;
            for (std::size_t i = p.first + 1; i <= p.last; ++i)
                top = std::max(top, s_[i].top);
            emit(p.first, p.last, top, p.edge);
            queueRest(p.first, p.last, top, INT_MAX);
        } else {
            int bottom = s_[p.first].bottom;
            for (std::size_t i = p.first + 1; i <= p.last; ++i)
                bottom = std::min(bottom, s_[i].bottom);
            emit(p.first, p.last, p.edge, bottom);
            queueRest(p.first, p.last, INT_MIN, bottom);
        }
    }

    // Queues the runs of spans first..last that stick out beyond the rows top..bottom.
    void queueRest(std::size_t first, std::size_t last, int top, int bottom) {
        for (const bool above : {true, false}) {
            auto sticksOut = [&](std::size_t i) {
                return above ? s_[i].top < top : s_[i].bottom > bottom;
            };
            for (std::size_t k = first; k <= last;) {
                if (!sticksOut(k)) {
                    ++k;
                    continue;
                }
                std::size_t e = k;
                while (e + 1 <= last && sticksOut(e + 1))
                    ++e;
                parts_.push_back({k, e, above ? top - 1 : bottom + 1, above});
                k = e + 1;
            }
        }
    }

    const std::vector<ColumnSpan>& s_;
    std::vector<PixelRect>& out_;
    std::vector<Part> parts_;
};

} // namespace

void spansToRects(const std::vector<ColumnSpan>& spans, int columns, int rows,
                  std::vector<PixelRect>& out) {
    out.clear();
    const std::vector<ColumnSpan> s = cutAndMerge(spans, columns, rows);
    RectCutter(s, out).run();
}

} // namespace lumetra::platform
