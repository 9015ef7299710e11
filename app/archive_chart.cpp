/*
 * Turns a list of archived comments into per-hour or per-day counts, split into comments still
 * served and comments taken down, plus the areas with most comments, and draws both as two Qt
 * charts side by side. MakeChartData only counts and touches no widget, so it can run away from
 * the window's thread. ArchiveChart::Show then takes its result on the widget's thread, builds two
 * new charts and swaps them into the views. The buckets come out in time order and, unless the
 * span is very long, with no gaps, which the step-shaped timeline relies on.
 */
#include "app/archive_chart.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <map>
#include <memory>

namespace tidewell::app {
namespace {

// Empty hours (days) are drawn as such up to this many buckets; beyond it only those with
// comments are kept, so that a thread over years stays a quick chart.
constexpr qint64 kMostFilledBuckets = 20000;
// Caps how many areas the bar chart gets; MakeChartData trims its ranking to this many.
constexpr size_t kTopAreas = 10;

// Colour of comments still present, used by the timeline's upper band and by every area bar.
const QColor kPresent(0x0e, 0x6b, 0x78);
// Colour of taken-down comments in the timeline's lower band.
const QColor kGone(0xd0, 0x45, 0x3c);

// Converts with the explicit size, so a zero byte inside the text is kept rather than ending it.
QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

// Collects buckets in a map keyed by the time's prefix, then copies them out in key order with
// empty buckets put between them. The area of every comment is counted, whether its time could be
// read or not.
ChartData MakeChartData(const std::vector<archive::CommentText>& comments, bool byDay) {
    ChartData data;
    data.byDay = byDay;
    // Keyed by the time's leading "yyyy-MM-dd" or "yyyy-MM-dd HH", which sort as times do.
    std::map<std::string, ChartBucket> buckets;
    // Area names are trimmed first, so names that differ only by surrounding spaces count
    // together.
    std::map<QString, int> areas;
    // Prefix lengths: 10 characters for "yyyy-MM-dd", 13 for "yyyy-MM-dd HH". By hour, a time
    // "2024-03-01 08:15:00" gets the key "2024-03-01 08".
    const size_t keyLength = byDay ? 10 : 13;
    for (const archive::CommentText& c : comments) {
        ++areas[text(c.area).trimmed()];
        const std::string& time = c.comment.time;
        // A time shorter than the prefix cannot name a bucket and counts as undated; its area has
        // already been counted.
        if (time.size() < keyLength) {
            ++data.undated;
            continue;
        }
        const std::string key = time.substr(0, keyLength);
        auto found = buckets.find(key);
        if (found == buckets.end()) {
            // The prefix is parsed only the first time it is seen, so each distinct hour or day
            // costs one parse. The prefix is ASCII, hence fromLatin1.
            const QDateTime start = QDateTime::fromString(
                QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())),
                byDay ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH"));
            // A prefix of the right length that is no real time, such as "2024-13-40", is counted
            // as undated and makes no bucket.
            if (!start.isValid()) {
                ++data.undated;
                continue;
            }
            found = buckets.emplace(key, ChartBucket{start, 0, 0}).first;
        }
        // A comment with a goneSince value counts as gone; every other comment counts as present.
        ++(c.comment.goneSince ? found->second.gone : found->second.present);
    }
    if (!buckets.empty()) {
        // Step in seconds: one day or one hour.
        const qint64 step = byDay ? 86400 : 3600;
        const QDateTime first = buckets.begin()->second.start;
        const QDateTime last = buckets.rbegin()->second.start;
        // Gaps are filled only while the span holds fewer than kMostFilledBuckets steps. By hour,
        // 20000 steps is about 833 days, so a thread spread over more time gets only its non-empty
        // buckets.
        const bool fill = first.secsTo(last) / step < kMostFilledBuckets;
        QDateTime at = first;
        for (const auto& [key, bucket] : buckets) {
            // Pads with empty buckets from the step after the previous bucket up to this one. By
            // day, addDays keeps the time of day at midnight, where adding 86400 seconds across a
            // daylight saving change would miss the next bucket's start.
            while (fill && at < bucket.start) {
                data.buckets.push_back(ChartBucket{at, 0, 0});
                at = byDay ? at.addDays(1) : at.addSecs(step);
            }
            data.buckets.push_back(bucket);
            // The next expected start is one step after this bucket, so buckets that follow each
            // other add no padding.
            at = byDay ? bucket.start.addDays(1) : bucket.start.addSecs(step);
        }
    }
    // Comments with no area, or only spaces as their area, are not ranked.
    areas.erase(QString());
    std::vector<std::pair<QString, int>> ranked(areas.begin(), areas.end());
    // Sorts on the count alone; stable_sort keeps the map's name order among equal counts.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Keeps the first kTopAreas after sorting; a shorter list stays as it is.
    if (ranked.size() > kTopAreas) {
        ranked.resize(kTopAreas);
    }
    data.areas = std::move(ranked);
    return data;
}

// One row without margins: the timeline takes three parts of the width and the area chart two.
ArchiveChart::ArchiveChart(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    timeline_ = new QChartView(this);
    timeline_->setObjectName(QStringLiteral("图表时间"));
    timeline_->setRenderHint(QPainter::Antialiasing);
    areas_ = new QChartView(this);
    areas_->setObjectName(QStringLiteral("图表地方"));
    areas_->setRenderHint(QPainter::Antialiasing);
    row->addWidget(timeline_, 3);
    row->addWidget(areas_, 2);
}

// Keeps a copy of data for data(), builds both charts completely and only then gives them to the
// views, so the old charts stay on screen until the new ones are ready.
void ArchiveChart::Show(const ChartData& data, const QString& title) {
    data_ = data;
    // Held by a unique_ptr until setChart takes it at the end.
    auto timeline = std::make_unique<QChart>();
    timeline->setTitle(title);
    timeline->setMargins(QMargins(4, 4, 4, 4));
    timeline->legend()->setAlignment(Qt::AlignBottom);
    // Steps: each bucket is a flat stretch from its start to the next one's.
    auto* all = new QLineSeries();
    auto* gone = new QLineSeries();
    auto* zero = new QLineSeries();
    // Starts at 1 so an empty or all-zero timeline still gets a y range of 0 to 1 rather than an
    // empty one.
    int most = 1;
    // Step in milliseconds, since the x values are milliseconds since the epoch: 3,600,000 for an
    // hour.
    const qint64 step = (data.byDay ? 86400 : 3600) * qint64{1000};
    for (const ChartBucket& b : data.buckets) {
        // Each bucket adds two points at the same height, giving a flat top. The next bucket's
        // first point has the same x as this one's last, so the line rises or falls straight up or
        // down.
        const qreal from = static_cast<qreal>(b.start.toMSecsSinceEpoch());
        const qreal to = from + static_cast<qreal>(step);
        all->append(from, b.present + b.gone);
        all->append(to, b.present + b.gone);
        gone->append(from, b.gone);
        gone->append(to, b.gone);
        most = std::max(most, b.present + b.gone);
    }
    // The zero line runs from the first x to the last as the lower edge of the gone band; with no
    // buckets all three series stay empty.
    if (!data.buckets.empty()) {
        zero->append(all->at(0).x(), 0);
        zero->append(all->at(all->count() - 1).x(), 0);
    }
    // The present band lies between the total and the gone line, so its height is the present
    // count stacked on top of the gone count.
    auto* allArea = new QAreaSeries(all, gone);
    allArea->setName(QStringLiteral("仍在"));
    allArea->setColor(kPresent);
    allArea->setBorderColor(kPresent.darker(120));
    // The gone band runs from zero up to the gone count.
    auto* goneArea = new QAreaSeries(gone, zero);
    goneArea->setName(QStringLiteral("已删除"));
    goneArea->setColor(kGone);
    goneArea->setBorderColor(kGone.darker(120));
    // Parenting the line series to the area series makes them go with the areas, which the chart
    // owns once added.
    all->setParent(allArea);
    gone->setParent(allArea);
    zero->setParent(goneArea);
    timeline->addSeries(allArea);
    timeline->addSeries(goneArea);
    // The labels leave out the year; four ticks and a font at 85 % keep them from crowding the
    // narrower pane.
    auto* x = new QDateTimeAxis();
    x->setFormat(data.byDay ? QStringLiteral("MM-dd") : QStringLiteral("MM-dd HH:mm"));
    x->setTickCount(4);
    // The smaller font is also used below for the area chart's names.
    QFont small = x->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    x->setLabelsFont(small);
    x->setTruncateLabels(false);
    auto* y = new QValueAxis();
    // applyNiceNumbers may widen 0..most to round tick values; the label format prints whole
    // numbers.
    y->setRange(0, most);
    y->setLabelFormat(QStringLiteral("%d"));
    y->applyNiceNumbers();
    y->setTitleText(data.byDay ? QStringLiteral("条/天") : QStringLiteral("条/小时"));
    timeline->addAxis(x, Qt::AlignBottom);
    timeline->addAxis(y, Qt::AlignLeft);
    // Each area must be attached to both axes, and only after the axes are added to the chart.
    for (QAreaSeries* s : {allArea, goneArea}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // With no readable times the timeline stays empty and its title says so.
    if (data.buckets.empty()) {
        timeline->setTitle(title + QStringLiteral("（没有可读的时间）"));
    }

    auto areas = std::make_unique<QChart>();
    // The count in the title is the number of areas actually shown, fewer than kTopAreas when the
    // data has fewer.
    areas->setTitle(QStringLiteral("地方（前 %1）").arg(data.areas.size()));
    areas->setMargins(QMargins(4, 4, 4, 4));
    areas->legend()->hide();
    auto* set = new QBarSet(QStringLiteral("评论"));
    set->setColor(kPresent);
    QStringList names;
    // At least 1, as for the timeline, so a chart with no areas still gets a range.
    int mostInArea = 1;
    // The largest at the top: a horizontal bar chart draws its first category at the bottom.
    for (auto it = data.areas.rbegin(); it != data.areas.rend(); ++it) {
        names << it->first;
        *set << it->second;
        mostInArea = std::max(mostInArea, it->second);
    }
    auto* bars = new QHorizontalBarSeries();
    bars->append(set);
    // Each bar shows its count as a label.
    bars->setLabelsVisible(true);
    areas->addSeries(bars);
    // The names are in the same reversed order as the bar values, so each name lines up with its
    // count.
    auto* places = new QBarCategoryAxis();
    places->append(names);
    // Names such as 黑龙江哈尔滨 are whole even where the chart is narrow.
    places->setLabelsFont(small);
    places->setTruncateLabels(false);
    auto* counts = new QValueAxis();
    counts->setRange(0, mostInArea);
    counts->setLabelFormat(QStringLiteral("%d"));
    counts->applyNiceNumbers();
    areas->addAxis(places, Qt::AlignLeft);
    areas->addAxis(counts, Qt::AlignBottom);
    bars->attachAxis(places);
    bars->attachAxis(counts);

    // A view owns its chart and lets go of the one it showed before.
    const std::unique_ptr<QChart> oldTimeline(timeline_->chart());
    const std::unique_ptr<QChart> oldAreas(areas_->chart());
    // The old charts are deleted when the two unique_ptrs go out of scope at the end of Show,
    // after both views have switched to the new charts.
    timeline_->setChart(timeline.release());
    areas_->setChart(areas.release());
}

// Renders the widget as it stands, so the picture has the current on-screen size and layout of
// both charts.
QPixmap ArchiveChart::Picture() {
    return grab();
}

}  // namespace tidewell::app
