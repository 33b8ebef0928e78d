/*
 * Turns a report definition into a ReportDocument, a list of pages each holding positioned text,
 * image, rectangle and line steps, and then paints those pages. generate() opens each pipeline
 * once, and Generator walks the rows: the title band, group headers when a key changes, detail
 * bands and group footers, starting a new page with the header, reprinted group headers and the
 * footer whenever a band does not fit. Text is laid out once into glyph runs at a fixed 96 dpi.
 * detailText() gives the detail rows as tab-separated text.
 */
#include <orvo/platform/report/Report.h>

#include <QDate>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvo::platform::report {

namespace {

// Text is laid out once against a 96 dpi device without hinting, so that line breaks and glyph
// positions do not depend on the screen or printer the page goes to.
const QPaintDevice* layoutDevice() {
    // 3780 dots per metre is 96 dpi (3780 × 0.0254 ≈ 96.0).
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return &device;
}

struct LaidText {
    // Glyph positions are relative to the text box's top-left corner; paintPage draws them from
    // there.
    std::vector<QGlyphRun> runs;
    // The plain text of the laid lines, joined by '\n'; pageText collects it.
    QString lines;
    double height = 0;
    QString rest;   // what did not fit in maxHeight (line breaks as '\n'); empty when all did
};

// maxHeight > 0: the lines that fit in that height (at least one).
LaidText layoutText(QString text, QFont font, Qt::Alignment alignment, bool wrap, double width, double maxHeight = 0) {
    LaidText out;
    // CR is dropped and LF becomes a line separator, so QTextLayout breaks there inside a single
    // paragraph.
    text.remove(QLatin1Char('\r'));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    font.setHintingPreference(QFont::PreferNoHinting);
    QTextLayout layout(text, font, const_cast<QPaintDevice*>(layoutDevice()));
    // Only the horizontal alignment goes to the layout; layoutBand applies vertical alignment by
    // shifting the step's rect.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // Design metrics give unhinted fractional advances, matching the unhinted font.
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int laidEnd = 0;
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1.0, width));
        // The y > 0 test always places the first line, even one taller than maxHeight. For
        // example, with maxHeight 40 and 14-unit lines, the third line would end at 42 > 40.5, so
        // only two lines are placed.
        if (maxHeight > 0 && y > 0 && y + line.height() > maxHeight + 0.5) {
            // Lines that do not fit are left out of the runs.
            line.setNumColumns(0);
            line.setPosition(QPointF(0, -1e6));
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        // Where the last placed line ends; rest starts there.
        laidEnd = line.textStart() + line.textLength();
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    if (laidEnd < text.size()) {
        out.rest = text.mid(laidEnd);
        out.rest.replace(QChar::LineSeparator, QLatin1Char('\n'));
        // The break that ended the last placed line is dropped, so the continuation does not open
        // with an empty line.
        if (out.rest.startsWith(QLatin1Char('\n')))
            out.rest.remove(0, 1);
    }
    // Glyph runs are taken only up to the end of the last placed line.
    const QList<QGlyphRun> runs = layout.glyphRuns(0, lines.isEmpty() ? 0 : layout.lineAt(lines.size() - 1).textStart() + layout.lineAt(lines.size() - 1).textLength());
    out.runs.assign(runs.begin(), runs.end());
    out.lines = lines.join(QLatin1Char('\n'));
    // Empty text has height 0 even though QTextLayout still creates one line for it.
    out.height = text.isEmpty() ? 0 : y;
    return out;
}

QString textOf(const ReportText& t, const Report& report, int page) {
    QString s = t.rawText(report, page);
    // The hook may rewrite the text in place before it is laid out.
    if (t.onGetText)
        t.onGetText(s);
    return s;
}

using Steps = std::vector<ReportDocument::Step>;

// What a stretching text could not print above the page's footer: it goes on at the top of the
// next page, in its own column.
struct TextRest {
    const ReportText* item = nullptr;
    QString text;
};

// One text step at box (its height grows to the text when it stretches).
ReportDocument::Step textStep(const ReportText& t, const LaidText& laid, QRectF box) {
    ReportDocument::Step step;
    step.kind = ReportDocument::Step::Kind::Text;
    step.rect = box;
    // The rect never shrinks below the given box, but grows to the laid text.
    step.rect.setHeight(std::max(box.height(), laid.height));
    step.runs = laid.runs;
    step.text = laid.lines;
    step.color = t.color;
    return step;
}

// The steps of a band at origin, and the height it takes (it grows for stretching texts). With
// room > 0 (a band taller than a whole page), a stretching text stops at room and what is left
// of it goes into rests.
double layoutBand(const Band& band, const Report& report, int page, QPointF origin, Steps& steps, double room = 0,
                  std::vector<TextRest>* rests = nullptr) {
    // A band keeps its design height unless a stretching text reaches lower.
    double height = band.heightPx;
    for (const auto& up : band.items()) {
        const ReportItem& item = *up;
        if (!item.visible)
            continue;
        const QRectF box = item.geometry.translated(origin);
        ReportDocument::Step step;
        step.rect = box;
        if (auto* t = dynamic_cast<const ReportText*>(&item)) {
            const QString text = textOf(*t, report, page);
            // Cutting happens only for a band taller than a page, and only for texts that both
            // stretch and wrap.
            const bool cut = room > 0 && t->stretch && t->wordWrap;
            LaidText laid = layoutText(text, t->font, t->alignment, t->wordWrap, box.width(),
                                       cut ? std::max(1.0, room - item.geometry.top())
                                           : (t->stretch || !t->wordWrap ? 0 : box.height()));
            if (cut && !laid.rest.isEmpty() && rests)
                rests->push_back({t, laid.rest});
            if (t->stretch && laid.height > box.height()) {
                step.rect.setHeight(laid.height);
                height = std::max(height, item.geometry.top() + laid.height);
            } else if (!t->stretch && laid.height < box.height()) {
                // Example: a 30-unit box holding 12 units of bottom-aligned text moves down 18
                // units, or 9 units when centred.
                const double room = box.height() - laid.height;
                if (t->alignment & Qt::AlignVCenter)
                    step.rect.translate(0, room / 2);
                else if (t->alignment & Qt::AlignBottom)
                    step.rect.translate(0, room);
            }
            // Text that lays out no lines makes no step, though a stretch may already have grown
            // the band.
            if (laid.lines.isEmpty())
                continue;
            step.kind = ReportDocument::Step::Kind::Text;
            step.runs = std::move(laid.runs);
            step.text = laid.lines;
            step.color = t->color;
        } else if (auto* img = dynamic_cast<const ReportImage*>(&item)) {
            // Null pictures and empty boxes make no step.
            if (img->picture.isNull() || box.width() <= 0 || box.height() <= 0)
                continue;
            step.kind = ReportDocument::Step::Kind::Image;
            step.image = img->picture;
            // A stretched picture is scaled whole into the box; otherwise its top-left part is
            // drawn unscaled.
            if (img->stretch) {
                step.source = QRectF(QPointF(0, 0), QSizeF(img->picture.size()));
            } else {
                // A picture drawn finer than the screen (a device pixel ratio above 1) keeps its
                // size in report units and prints at its own resolution.
                const double ratio = std::max(1.0, img->picture.devicePixelRatio());
                const QSizeF logical = img->picture.deviceIndependentSize();
                // Example: a 200x100 picture at ratio 2 is 100x50 logical; in an 80x80 box the
                // part is 80x50, and the source is 160x100 pixels.
                const QSizeF part(std::min<double>(logical.width(), box.width()), std::min<double>(logical.height(), box.height()));
                step.source = QRectF(QPointF(0, 0), part * ratio);
                step.rect = QRectF(box.topLeft(), part);
            }
        } else if (auto* shape = dynamic_cast<const ReportShape*>(&item)) {
            step.kind = ReportDocument::Step::Kind::Rect;
            step.pen = shape->pen;
            step.brush = shape->solid ? QBrush(shape->brushColor) : QBrush(Qt::NoBrush);
        } else if (auto* line = dynamic_cast<const ReportLine*>(&item)) {
            step.kind = ReportDocument::Step::Kind::Line;
            step.pen = line->pen;
            step.rect = line->vertical ? QRectF(box.topLeft(), QSizeF(0, box.height()))
                                       : QRectF(box.topLeft(), QSizeF(box.width(), 0));
        } else {
            // Item types other than these four make no step.
            continue;
        }
        steps.push_back(std::move(step));
    }
    return height;
}

// Opens the pipelines of a report once each, and closes them when it goes out of scope.
class OpenPipelines {
public:
    explicit OpenPipelines(const Report& r) {
        // The main pipeline joins the list, and a pipeline listed twice is opened once; the
        // destructor closes them in reverse order.
        std::vector<ReportPipeline*> all = r.pipelines;
        if (r.pipeline)
            all.push_back(r.pipeline);
        for (ReportPipeline* p : all) {
            if (p && std::find(open_.begin(), open_.end(), p) == open_.end()) {
                p->open();
                open_.push_back(p);
            }
        }
    }
    ~OpenPipelines() {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            (*it)->close();
    }

private:
    std::vector<ReportPipeline*> open_;
};

class Generator {
public:
    // Everything is in report units; the margins go through mm(), and bottom_ is the lowest y that
    // content may reach.
    Generator(const Report& r, ReportDocument& doc) : r_(r), doc_(doc) {
        const QSizeF paper = r.page.paperPx();
        top_ = mm(r.page.marginsMm.top());
        left_ = mm(r.page.marginsMm.left());
        bottom_ = paper.height() - mm(r.page.marginsMm.bottom());
    }

    void run() {
        if (!startPage())
            return;
        // The title band is placed only when it has items, and a page limit reached there ends the
        // report.
        if (!r_.titleBand.items().empty() && !band(r_.titleBand))
            return finish();
        if (!r_.pipeline) {
            // Without a pipeline, the detail band prints exactly once.
            band(r_.detail);
        } else if (r_.pipeline->first()) {
            std::vector<QVariant> keys(r_.groups.size());
            bool firstRow = true;
            do {
                // changed is the outermost group whose key differs from the previous row, or the
                // size of groups when none differs; on the first row it is 0.
                size_t changed = r_.groups.size();
                for (size_t g = 0; g < r_.groups.size(); ++g) {
                    const QVariant k = r_.pipeline->value(r_.groups[g]->keyField);
                    if (firstRow || k != keys[g]) {
                        changed = g;
                        break;
                    }
                }
                // Example: groups [A, B] where only B's key changes give changed = 1, so B's
                // footer prints, then B's header with the new key, while A stays open.
                if (changed < r_.groups.size()) {
                    if (!firstRow)
                        closeGroups(changed);
                    for (size_t g = changed; g < r_.groups.size(); ++g) {
                        keys[g] = r_.pipeline->value(r_.groups[g]->keyField);
                        if (!band(r_.groups[g]->header))
                            return finish();
                        active_.insert(g);
                    }
                }
                firstRow = false;
                if (!band(r_.detail))
                    return finish();
            } while (r_.pipeline->next());
            if (!firstRow)
                closeGroups(0);
        }
        finish();
    }

private:
    void closeGroups(size_t from) {
        // Footers print innermost first, down to group from; a page limit stops the loop.
        for (size_t g = r_.groups.size(); g-- > from;) {
            active_.erase(g);
            if (!band(r_.groups[g]->footer))
                return;
        }
    }

    void finish() {
        if (pageOpen_)
            endPage();
    }

    bool startPage() {
        // Once the page limit is reached, stopped_ stays set and every later band fails.
        if (stopped_ || (r_.page.pageLimit > 0 && doc_.pageCount() >= r_.page.pageLimit)) {
            stopped_ = true;
            return false;
        }
        doc_.pages.emplace_back();
        pageOpen_ = true;
        y_ = top_;
        if (r_.header.visible)
            y_ += layoutBand(r_.header, r_, pageNo(), QPointF(left_, y_), doc_.pages.back().steps);
        // The footer's height is reserved even though the footer itself is laid only in endPage.
        footerTop_ = bottom_ - (r_.footer.visible ? r_.footer.heightPx : 0);
        bodyTop_ = y_;
        // Open groups that ask for it repeat their headers below the page header, outermost first,
        // since the set is ordered.
        for (size_t g : active_)
            if (r_.groups[g]->reprintOnNewPage && r_.groups[g]->header.visible)
                y_ += layoutBand(r_.groups[g]->header, r_, pageNo(), QPointF(left_, y_), doc_.pages.back().steps);
        return true;
    }

    void endPage() {
        if (r_.footer.visible)
            layoutBand(r_.footer, r_, pageNo(), QPointF(left_, footerTop_), doc_.pages.back().steps);
        pageOpen_ = false;
    }

    // The count includes the page just opened, so page numbers start at 1.
    int pageNo() const { return doc_.pageCount(); }

    // Places a band below the last one, on a new page when it does not fit; false when the page
    // limit stops the report.
    bool band(const Band& b) {
        if (!b.visible)
            return !stopped_;
        if (stopped_)
            return false;
        Steps steps;
        double h = layoutBand(b, r_, pageNo(), QPointF(left_, y_), steps);
        // A band moves to a new page only when it overflows and the page already holds body
        // content; otherwise it would overflow every page.
        if (y_ + h > footerTop_ + 0.01 && y_ > bodyTop_ + 0.01) {
            endPage();
            if (!startPage())
                return false;
            // The band is laid out again so that page-number texts show the new page.
            steps.clear();
            h = layoutBand(b, r_, pageNo(), QPointF(left_, y_), steps);
        }
        // Still too tall on an empty page: tallBand cuts its stretching texts.
        if (y_ + h > footerTop_ + 0.01)
            return tallBand(b);
        auto& page = doc_.pages.back().steps;
        std::move(steps.begin(), steps.end(), std::back_inserter(page));
        y_ += h;
        return true;
    }

    // A band taller than a page: its stretching texts are cut at the footer and go on at the top
    // of the following pages, each in its own column, until every line has printed.
    bool tallBand(const Band& b) {
        Steps steps;
        std::vector<TextRest> rests;
        // The room runs down to the footer, and y_ moves to footerTop_, so the page counts as
        // full.
        layoutBand(b, r_, pageNo(), QPointF(left_, y_), steps, footerTop_ - y_, &rests);
        std::move(steps.begin(), steps.end(), std::back_inserter(doc_.pages.back().steps));
        y_ = footerTop_;
        while (!rests.empty()) {
            endPage();
            if (!startPage())
                return false;
            std::vector<TextRest> next;
            double used = 0;
            for (const TextRest& rest : rests) {
                const ReportText& t = *rest.item;
                // Each continuation keeps its item's column and width, and starts at the body top
                // of the new page.
                const QRectF box(left_ + t.geometry.left(), y_, t.geometry.width(), t.geometry.height());
                const LaidText laid = layoutText(rest.text, t.font, t.alignment, true, box.width(), footerTop_ - y_);
                doc_.pages.back().steps.push_back(textStep(t, laid, box));
                // The next row of continuations starts below the tallest one placed on this page.
                used = std::max(used, laid.height);
                if (!laid.rest.isEmpty())
                    next.push_back({&t, laid.rest});
            }
            rests.swap(next);
            y_ += used;
        }
        return true;
    }

    const Report& r_;
    ReportDocument& doc_;
    double top_ = 0, left_ = 0, bottom_ = 0, y_ = 0, footerTop_ = 0, bodyTop_ = 0;
    bool pageOpen_ = false, stopped_ = false;
    std::set<size_t> active_;
};

} // namespace

QFont ReportText::defaultFont(double points, bool bold) {
    // Unhinted, like all laid-out text, so that metrics stay the same on any device.
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QString ReportDBText::rawText(const Report&, int) const {
    return pipeline ? pipeline->text(field) : QString();
}

QString ReportSystemVariable::rawText(const Report&, int page) const {
    if (kind == Kind::PageNumber)
        return prefix + QString::number(page);
    return prefix + QDate::currentDate().toString(dateFormat);
}

bool ReportImage::loadFromFile(const QString& fileName) {
    QImage img(fileName);
    if (img.isNull())
        return false;
    picture = img;
    return true;
}

QSizeF PageSetup::paperPx() const {
    QSizeF s = pageSize.size(QPageSize::Millimeter);
    // Landscape swaps the width and height of the page size.
    if (orientation == QPageLayout::Landscape)
        s.transpose();
    return QSizeF(mm(s.width()), mm(s.height()));
}

ReportGroup& Report::addGroup(const QString& keyField) {
    groups.push_back(std::make_unique<ReportGroup>());
    groups.back()->keyField = keyField;
    return *groups.back();
}

ReportItem* Report::findItem(const QString& itemName) const {
    auto search = [&](const Band& b) -> ReportItem* {
        // Names match regardless of case; the bands are searched in a fixed order, and the first
        // match wins.
        for (const auto& it : b.items())
            if (it->name().compare(itemName, Qt::CaseInsensitive) == 0)
                return it.get();
        return nullptr;
    };
    for (const Band* b : {&header, &titleBand, &detail, &footer})
        if (ReportItem* it = search(*b))
            return it;
    for (const auto& g : groups)
        for (const Band* b : {&g->header, &g->footer})
            if (ReportItem* it = search(*b))
                return it;
    return nullptr;
}

ReportItem& Report::itemBase(const QString& itemName) const {
    if (ReportItem* it = findItem(itemName))
        return *it;
    // An unknown name throws UnknownItem instead of returning a null reference.
    throw UnknownItem(("Report " + name + ": no item '" + itemName + "'").toStdString());
}

ReportDocument Report::generate() const {
    // The hook runs before any pipeline is opened, and the pipelines stay open only while the
    // pages are generated.
    if (beforeGenerate)
        beforeGenerate();
    ReportDocument doc;
    doc.paperPx = page.paperPx();
    OpenPipelines open(*this);
    Generator(*this, doc).run();
    return doc;
}

QString Report::detailText() const {
    std::vector<const ReportText*> texts;
    for (const auto& it : detail.items())
        if (auto* t = dynamic_cast<const ReportText*>(it.get()); t && t->visible)
            texts.push_back(t);
    // Cells are ordered by top, then by left; tops within half a unit count as one row.
    std::stable_sort(texts.begin(), texts.end(), [](const ReportText* a, const ReportText* b) {
        if (std::abs(a->topPx() - b->topPx()) > 0.5)
            return a->topPx() < b->topPx();
        return a->leftPx() < b->leftPx();
    });
    auto row = [&] {
        QStringList cells;
        for (const ReportText* t : texts) {
            // Every row is evaluated as page 1.
            QString s = textOf(*t, *this, 1);
            // CRLF becomes a single space before CR and LF are replaced one by one; otherwise it
            // would give two spaces.
            s.replace(QLatin1String("\r\n"), QLatin1String(" "));
            for (QChar c : {QChar('\t'), QChar('\r'), QChar('\n')})
                s.replace(c, QLatin1Char(' '));
            cells << s;
        }
        // Cells are tab-separated, and each row ends in CRLF.
        return cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    };
    if (beforeGenerate)
        beforeGenerate();
    OpenPipelines open(*this);
    QString out;
    if (!pipeline) {
        out = row();
    } else if (pipeline->first()) {
        do
            out += row();
        while (pipeline->next());
    }
    return out;
}

QString ReportDocument::pageText(int index) const {
    if (index < 0 || index >= pageCount())
        return QString();
    QStringList out;
    for (const Step& s : pages[size_t(index)].steps)
        if (s.kind == Step::Kind::Text)
            out << s.text;
    return out.join(QLatin1Char('\n'));
}

void ReportDocument::paintPage(QPainter& painter, int index) const {
    if (index < 0 || index >= pageCount())
        return;
    painter.save();
    // Steps are clipped to the paper, in report units.
    painter.setClipRect(QRectF(QPointF(0, 0), paperPx));
    for (const Step& s : pages[size_t(index)].steps) {
        switch (s.kind) {
        case Step::Kind::Text:
            painter.setPen(s.color);
            for (const QGlyphRun& run : s.runs)
                painter.drawGlyphRun(s.rect.topLeft(), run);
            break;
        case Step::Kind::Rect:
            painter.setPen(s.pen);
            painter.setBrush(s.brush);
            painter.drawRect(s.rect);
            break;
        case Step::Kind::Line:
            painter.setPen(s.pen);
            painter.drawLine(s.rect.topLeft(), s.rect.bottomRight());
            break;
        case Step::Kind::Image:
            painter.drawImage(s.rect, s.image, s.source);
            break;
        }
    }
    painter.restore();
}

void ReportDocument::paintPageOn(QPainter& painter, int index, double dpi) const {
    painter.save();
    // Report units become device dots: at 600 dpi, one unit becomes 600 / kUnitsPerInch dots.
    painter.scale(dpi / kUnitsPerInch, dpi / kUnitsPerInch);
    paintPage(painter, index);
    painter.restore();
}

QImage ReportDocument::pageImage(int index, double dpi) const {
    const double f = dpi / kUnitsPerInch;
    // Rounded up and at least 1 pixel each way, so a page is never cut short or empty.
    QImage img(std::max(1, int(std::ceil(paperPx.width() * f))), std::max(1, int(std::ceil(paperPx.height() * f))),
               QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPageOn(p, index, dpi);
    return img;
}

} // namespace orvo::platform::report
