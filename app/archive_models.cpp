/*
 * Turns archive records into the rows shown by the archive window's two tables and serves those
 * rows to Qt views through two table models. MakeThreadRows and MakeCommentRows do all text
 * conversion and formatting beforehand, so data() only picks a stored field for each column and
 * role. SetRows swaps a whole row vector in under a model reset and hands the old one back to the
 * caller. Thread rows give a numeric sort role next to their display text, so a proxy can sort
 * counts and times as numbers. Taken-down comments are marked with their own colours and a
 * struck-out content font.
 */
#include "app/archive_models.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <map>
#include <utility>

#include "app/local_text.h"
#include "collect/comment_service.h"
#include "export/export_writers.h"

namespace tidewell::app {
namespace {

// Size-aware conversion from UTF-8.
QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A comment's text as the text files show it: its character references decoded.
QString shownText(const std::string& text) {
    // Only a text that contains '&' goes through DecodedText; any other is converted directly.
    return utf8(text.find('&') == std::string::npos ? text : exporting::DecodedText(text));
}

// Background of every cell of a taken-down comment.
const QColor kGoneBackground(0xfb, 0xe4, 0xe2);
const QColor kNoTitleText(0x80, 0x80, 0x80);
// A reading that reached no reply of its thread has no title.
const QString kNoTitle = QStringLiteral("（没有标题）");
// Text colour of taken-down comments and of failed results in the thread table.
const QColor kGoneText(0x9a, 0x2a, 0x22);

}  // namespace

// Milliseconds since the epoch to local time to the minute, such as "2024-03-01 08:15".
QString ShownTime(archive::Millis millis) {
    return QDateTime::fromMSecsSinceEpoch(millis).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Channel and newsid are joined with zero bytes, so channel "ab" with newsid "c" and channel "a"
// with newsid "bc" give different identities. Only when both are empty is the address appended, so
// a thread with a key keeps one identity whichever address read it.
std::string RowIdentity(const ThreadRow& row) {
    std::string id = row.key.channel + '\0' + row.key.newsid + '\0';
    if (row.key.channel.empty() && row.key.newsid.empty()) {
        id += row.address;
    }
    return id;
}

// One row for each overview, in the order the archive gives them.
std::vector<ThreadRow> MakeThreadRows(const std::vector<archive::ThreadOverview>& threads) {
    std::vector<ThreadRow> rows;
    rows.reserve(threads.size());
    for (const archive::ThreadOverview& t : threads) {
        ThreadRow r;
        r.key = t.thread.key;
        r.address = t.address;
        // Title and address arrive as local text and are converted once here.
        r.title = fromLocal(t.thread.title);
        r.addressText = fromLocal(t.address);
        r.comments = t.thread.comments;
        r.fresh = t.newSincePreviousSweep;
        r.gone = t.thread.gone;
        // A total the service did not give becomes -1, which the table shows as an empty cell.
        r.total = t.thread.total.value_or(-1);
        // Pages are counted from the service's total when there is one, else from the comments the
        // archive holds.
        r.pages = collect::PagesForTotal(t.thread.total.value_or(t.thread.comments));
        // A thread without sweptAt keeps sweptAt at -1 and an empty time text.
        if (t.thread.sweptAt) {
            r.sweptAt = *t.thread.sweptAt;
            r.sweptText = ShownTime(*t.thread.sweptAt);
        }
        // No ending means the reading is still going. A failure also sets failed, which colours
        // the cell, and adds its reason to the text.
        if (!t.ending) {
            r.ending = QStringLiteral("进行中");
        } else {
            switch (*t.ending) {
                case archive::AddressEnding::Collected:
                    r.ending = QStringLiteral("完成");
                    break;
                case archive::AddressEnding::Stopped:
                    r.ending = QStringLiteral("停止");
                    break;
                case archive::AddressEnding::Failed:
                    r.failed = true;
                    r.ending = QStringLiteral("失败：") + fromLocal(t.reason);
                    break;
            }
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Takes the comments by non-const reference because each comment's thread key is moved into its
// row, so the caller cannot use those keys afterwards.
std::vector<CommentRow> MakeCommentRows(std::vector<archive::CommentText>& comments,
                                        const std::vector<ThreadRow>& threads) {
    // Titles keyed by channel and newsid; a later row with the same key replaces an earlier row's
    // title.
    std::map<std::pair<std::string, std::string>, QString> titles;
    for (const ThreadRow& t : threads) {
        titles[{t.key.channel, t.key.newsid}] = t.title;
    }
    std::vector<CommentRow> rows;
    rows.reserve(comments.size());
    for (archive::CommentText& c : comments) {
        CommentRow r;
        // Looked up before the key is moved out. A comment whose thread is not among the rows gets
        // an empty title, and operator[] adds an empty entry for it.
        r.threadTitle = titles[{c.thread.channel, c.thread.newsid}];
        r.thread = std::move(c.thread);
        // The time is local text and is shown without decoding character references.
        r.time = fromLocal(c.comment.time);
        // Nick, area and content are UTF-8 with their character references decoded, as in the text
        // files.
        r.nick = shownText(c.nick);
        r.area = shownText(c.area);
        r.content = shownText(c.content);
        r.firstSeen = ShownTime(c.comment.firstSeen);
        if (c.comment.goneSince) {
            r.gone = true;
            r.goneSince = ShownTime(*c.comment.goneSince);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// After the swap rows_ holds the new rows and rows the old ones, which are returned so the caller
// decides where they are freed. A reset makes every view read the whole table again.
std::vector<ThreadRow> ThreadTableModel::SetRows(std::vector<ThreadRow> rows) {
    beginResetModel();
    rows_.swap(rows);
    endResetModel();
    return rows;
}

int ThreadTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ThreadTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ThreadTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const ThreadRow& r = rows_[static_cast<size_t>(index.row())];
    // For sorting, counts go out as numbers with -1 kept, so an unknown total sorts first; for
    // display a negative number becomes an empty cell.
    const auto number = [role](qint64 n) -> QVariant {
        if (role == kSortRole) {
            return n;
        }
        return n < 0 ? QString() : QString::number(n);
    };
    // Checked before the switch, so an empty title displays the placeholder while the sort role
    // still gets the empty string.
    if (role == Qt::DisplayRole && index.column() == Title && r.title.isEmpty()) {
        return kNoTitle;
    }
    if (role == Qt::DisplayRole || role == kSortRole) {
        switch (index.column()) {
            case Title:
                return r.title;
            case Address:
                return r.addressText;
            case Comments:
                return number(r.comments);
            case Fresh:
                return number(r.fresh);
            case Gone:
                return number(r.gone);
            case Total:
                return number(r.total);
            case Pages:
                return number(r.pages);
            case Swept:
                // Sorts by the raw milliseconds (-1 for a thread never read to its end) and shows
                // the formatted text.
                return role == kSortRole ? QVariant(r.sweptAt) : QVariant(r.sweptText);
            case Ending:
                return r.ending;
            default:
                return {};
        }
    }
    // The three wide text columns repeat their whole text as a tooltip, for cells too narrow to
    // show it.
    if (role == Qt::ToolTipRole &&
        (index.column() == Ending || index.column() == Title || index.column() == Address)) {
        return index.column() == Ending ? r.ending
                                        : (index.column() == Title ? r.title : r.addressText);
    }
    // A failed result is drawn in the dark red of taken-down comments.
    if (role == Qt::ForegroundRole && index.column() == Ending && r.failed) {
        return QBrush(kGoneText);
    }
    if (role == Qt::ForegroundRole && index.column() == Title && r.title.isEmpty()) {
        return QBrush(kNoTitleText);
    }
    // Comments to Pages are the numeric columns and are aligned right; this depends on their order
    // in Column.
    if (role == Qt::TextAlignmentRole && index.column() >= Comments && index.column() <= Pages) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant ThreadTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers, other roles and sections out of range go to the base class.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) ||
        section < 0 || section >= kColumns) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // Short names keep the number columns narrow enough for a small screen at 150 %.
    static const QString names[kColumns] = {
        QStringLiteral("标题"), QStringLiteral("地址"), QStringLiteral("评论"),
        QStringLiteral("新增"), QStringLiteral("删除"), QStringLiteral("总数"),
        QStringLiteral("页数"), QStringLiteral("读完"), QStringLiteral("结果"),
    };
    // One tooltip for each short header, in the same column order as names.
    static const QString tips[kColumns] = {
        QStringLiteral("主题的标题"),
        QStringLiteral("最近一次采集所用的地址"),
        QStringLiteral("存档所知的评论数"),
        QStringLiteral("上上次读完之后新见到的评论数"),
        QStringLiteral("已被删除的评论数"),
        QStringLiteral("评论服务给出的评论总数"),
        QStringLiteral("按服务总数计的评论页数"),
        QStringLiteral("上次从头读到尾的时间"),
        QStringLiteral("最近一次采集的结果；失败时附原因"),
    };
    return role == Qt::ToolTipRole ? tips[section] : names[section];
}

std::vector<CommentRow> CommentTableModel::SetRows(std::vector<CommentRow> rows) {
    beginResetModel();
    rows_.swap(rows);
    endResetModel();
    return rows;
}

int CommentTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CommentTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant CommentTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const CommentRow& r = rows_[static_cast<size_t>(index.row())];
    // Display and tooltip give the same text in every column but Content.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
            case Time:
                return r.time;
            case Nick:
                return r.nick;
            case Area:
                return r.area;
            case Content:
                // Content shows on one line with each newline as a space, while its tooltip keeps
                // the line breaks.
                return role == Qt::DisplayRole ? QString(r.content).replace(u'\n', u' ')
                                               : r.content;
            case FirstSeen:
                return r.firstSeen;
            case GoneSince:
                // Only a taken-down comment shows a time here, after the taken-down label.
                return r.gone ? QStringLiteral("已删除 ") + r.goneSince : QString();
            case Thread:
                return r.threadTitle;
            default:
                return {};
        }
    }
    // Every cell of a taken-down comment gets the pale background and the dark red text; only its
    // content is struck out.
    if (r.gone && role == Qt::BackgroundRole) {
        return QBrush(kGoneBackground);
    }
    if (r.gone && role == Qt::ForegroundRole) {
        return QBrush(kGoneText);
    }
    if (r.gone && role == Qt::FontRole && index.column() == Content) {
        QFont struck;
        struck.setStrikeOut(true);
        return struck;
    }
    return {};
}

QVariant CommentTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display text is given; this table has no header tooltips.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const QString names[kColumns] = {
        QStringLiteral("时间"), QStringLiteral("昵称"),     QStringLiteral("地方"),
        QStringLiteral("内容"), QStringLiteral("首次见到"), QStringLiteral("删除"),
        QStringLiteral("主题"),
    };
    // A section out of range gives an empty QVariant.
    return section >= 0 && section < kColumns ? names[section] : QVariant();
}

}  // namespace tidewell::app
