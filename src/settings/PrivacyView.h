#pragma once

#include "settings/PrivacyText.h"

#include <QScrollArea>
#include <QStringList>

class QLabel;

// The "Privacy Policy" window's page: the policy text line by line, headings
// by their markers and paragraphs with inline formatting, in a column at most
// 680 wide centred in the window. The text is read when the page is made.
class PrivacyView final : public QScrollArea {
    Q_OBJECT
public:
    explicit PrivacyView(const QString& path = PrivacyText::resourcePath(), QWidget* parent = nullptr);

    const QStringList& lines() const { return lines_; }
    // One label per line, in order.
    const QList<QLabel*>& entries() const { return entries_; }
    QWidget* column() const { return column_; }

    static constexpr int columnWidth = 680;
    static constexpr int margin = 24;
    static constexpr int spacing = 10;

private:
    QStringList lines_;
    QList<QLabel*> entries_;
    QWidget* column_ = nullptr;
};
