#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <utility>
#include <vector>

#include "archive/archive.h"

class QChartView;

namespace tidewell::app {

// One hour or one day of comments by their time: those the service still serves and those it
// took down.
struct ChartBucket {
    QDateTime start;
    int present = 0;
    int gone = 0;
};

struct ChartData {
    bool byDay = false;
    // In time order, every hour (day) from the first comment's to the last one's.
    std::vector<ChartBucket> buckets;
    // The areas with the most comments, most first (equal counts by name), at most ten.
    std::vector<std::pair<QString, int>> areas;
    // Comments whose time could not be read.
    int undated = 0;
};

// Counts the comments (texts UTF-8) by the hour or the day of their time and by area. Runs on
// a worker.
ChartData MakeChartData(const std::vector<archive::CommentText>& comments, bool byDay);

// The two charts of ChartData: comments over time (taken-down ones in their own colour) and
// the top areas. Drawing a chart is quick however many comments it counts.
class ArchiveChart : public QWidget {
    Q_OBJECT

  public:
    explicit ArchiveChart(QWidget* parent = nullptr);

    void Show(const ChartData& data, const QString& title);
    const ChartData& data() const { return data_; }
    // Both charts as one picture, as shown.
    QPixmap Picture();

  private:
    ChartData data_;
    QChartView* timeline_ = nullptr;
    QChartView* areas_ = nullptr;
};

}  // namespace tidewell::app
