#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "archive/archive.h"

// The archive window's tables. Rows are made on a worker (MakeThreadRows, MakeCommentRows) and
// handed over whole, so that a table of a hundred thousand rows costs the window nothing but
// the rows it draws.
namespace tidewell::app {

struct ThreadRow {
    collect::ThreadKey key;
    std::string address;  // local text
    QString title;
    QString addressText;
    qint64 comments = 0;
    qint64 fresh = 0;
    qint64 gone = 0;
    qint64 total = -1;  // -1: the service gave none
    int pages = 0;
    qint64 sweptAt = -1;
    QString sweptText;
    QString ending;  // 完成, 停止, 失败：reason, 进行中
    bool failed = false;
};

struct CommentRow {
    collect::ThreadKey thread;
    QString threadTitle;
    QString time;
    QString nick;
    QString area;
    QString content;
    QString firstSeen;
    QString goneSince;
    bool gone = false;
};

// What tells the rows of the thread table apart: the thread, or for a reading that named none
// (its article page failed), its address.
std::string RowIdentity(const ThreadRow& row);
std::vector<ThreadRow> MakeThreadRows(const std::vector<archive::ThreadOverview>& threads);
// titles: the threads' titles to show with each comment (searches over every thread).
std::vector<CommentRow> MakeCommentRows(std::vector<archive::CommentText>& comments,
                                        const std::vector<ThreadRow>& threads);
// A time of the archive as the window shows it (local time, to the minute).
QString ShownTime(archive::Millis millis);

class ThreadTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Title, Address, Comments, Fresh, Gone, Total, Pages, Swept, Ending, kColumns };
    // The role that sorts: numbers as numbers.
    static constexpr int kSortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;
    // Gives back the rows shown before.
    [[nodiscard]] std::vector<ThreadRow> SetRows(std::vector<ThreadRow> rows);
    const std::vector<ThreadRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<ThreadRow> rows_;
};

class CommentTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    enum Column { Time, Nick, Area, Content, FirstSeen, GoneSince, Thread, kColumns };

    using QAbstractTableModel::QAbstractTableModel;
    // Gives back the rows shown before.
    [[nodiscard]] std::vector<CommentRow> SetRows(std::vector<CommentRow> rows);
    const std::vector<CommentRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<CommentRow> rows_;
};

}  // namespace tidewell::app
