/*
 * Builds a row of tool buttons and turns their clicks into one signal that carries an index.
 * Adding a button gives it the next index as its tag, and that tag is what its click handler
 * passes on. Checked state lives in the buttons themselves, so isSelected() asks the button, while
 * m_selected just remembers the last click.
 */
#include "app/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>

namespace lumavue {

SegmentedControl::SegmentedControl(Tracking tracking, QWidget *parent)
    : QWidget(parent)
    , m_tracking(tracking)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(tracking == Tracking::SelectOne);
}

int SegmentedControl::addSegment(const QIcon &image, const QString &imageName, const QString &accessibleName)
{
    const int tag = int(m_buttons.size());
    auto *b = new QToolButton(this);
    b->setIcon(image);
    b->setObjectName(imageName);
    b->setProperty("imageName", imageName);
    b->setAccessibleName(accessibleName);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setAutoRaise(true);
    b->setFixedWidth(kSegmentWidth);
    b->setFocusPolicy(Qt::TabFocus);
    b->setCheckable(m_tracking != Tracking::Momentary);
    // The group makes select-one work: checking one button unchecks the one before. For select-any
    // it is not exclusive, so buttons toggle independently.
    if (m_tracking != Tracking::Momentary)
        m_group->addButton(b, tag);
    connect(b, &QToolButton::clicked, this, [this, tag] { segmentClicked(tag); });
    static_cast<QHBoxLayout *>(layout())->addWidget(b);
    m_buttons << b;
    return tag;
}

QToolButton *SegmentedControl::segment(int tag) const
{
    return tag >= 0 && tag < m_buttons.size() ? m_buttons[tag] : nullptr;
}

QString SegmentedControl::imageName(int tag) const
{
    const QToolButton *b = segment(tag);
    return b ? b->property("imageName").toString() : QString();
}

void SegmentedControl::setToolTip(int tag, const QString &tip)
{
    if (QToolButton *b = segment(tag))
        b->setToolTip(tip);
}

bool SegmentedControl::isSelected(int tag) const
{
    const QToolButton *b = segment(tag);
    if (!b)
        return false;
    return m_tracking == Tracking::Momentary ? false : b->isChecked();
}

void SegmentedControl::segmentClicked(int tag)
{
    // Stored before the signal goes out, so a slot that calls selectedSegment() reads the new tag.
    m_selected = tag;
    emit clicked(tag);
}

} // namespace lumavue
