/*
 * Builds a toolbar of segmented controls from a constant table, and finds or relabels them later.
 * The constructor creates the controls in table order but stores each one under its item number,
 * then fills the toolbar by walking those numbers, so creation order and display order are
 * independent. Identifier lookup and language changes work on the same stored array, so they rely
 * on the constructor having filled each slot.
 */
#include "app/MainToolbar.h"

#include "app/AppResources.h"

#include <QToolBar>
#include <QToolButton>

namespace lumavue {

namespace {

struct ControlEntry {
    MainToolbar::Item item;
    const char *name;
    SegmentedControl::Tracking tracking;
    QStringList images;
};

// In creation order.
const ControlEntry kControls[] = {
    {MainToolbar::Photo, "segPhoto", SegmentedControl::Tracking::Momentary, {"Photo", "Video", "Folder"}},
    {MainToolbar::Calibration, "segCalib", SegmentedControl::Tracking::Momentary, {"Calib"}},
    {MainToolbar::Scales, "segScales", SegmentedControl::Tracking::SelectOne, {"Crosshair"}},
    {MainToolbar::Text, "segText", SegmentedControl::Tracking::SelectAny, {"Arrow", "Text"}},
    {MainToolbar::Delete, "segDelete", SegmentedControl::Tracking::Momentary, {"DelLast", "DelAll"}},
    {MainToolbar::Options, "segOptions", SegmentedControl::Tracking::Momentary, {"Options", "CtrlPanel"}},
    {MainToolbar::Drawing, "segDrawing", SegmentedControl::Tracking::SelectOne,
     {"Line", "Parallel", "Circle", "Concentric", "Rectangle", "Angle", "Pencil", "Drag"}},
};

// Indexed by MainToolbar::Item, so the order must follow that enum and not kControls: Options is
// entry 1 here although its control is created sixth.
const char *const kIdentifiers[MainToolbar::ItemCount] = {
    "Photo Item Identifier",   "Options Item Identifier", "Calibration Item Identifier", "Scales Item Identifier",
    "Drawing Item Identifier", "Text Item Identifier",    "Delete Item Identifier",
};

} // namespace

QStringList MainToolbar::toolbarDefaultItemIdentifiers()
{
    QStringList ids;
    for (const char *id : kIdentifiers)
        ids << QString::fromLatin1(id);
    return ids;
}

MainToolbar::MainToolbar(QWidget *owner)
{
    for (const ControlEntry &entry : kControls) {
        // The window is the parent only at first; addWidget below hands the control over to the
        // toolbar.
        auto *control = new SegmentedControl(entry.tracking, owner);
        control->setObjectName(QString::fromLatin1(entry.name));
        for (const QString &image : entry.images)
            control->addSegment(AppResources::toolbarImage(image), image, AppResources::toolbarTooltip(image, 0));
        // An item without a row in kControls would stay null here, and both addWidget and
        // setLanguage use the slots without a check.
        m_controls[entry.item] = control;
    }

    m_toolbar = new QToolBar(QStringLiteral("Toolbar"), owner);
    m_toolbar->setObjectName(QStringLiteral("LumavueToolbar"));
    m_toolbar->setAccessibleName(QStringLiteral("Toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(20, 20));
    // No customisation: no context menu to hide it.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (int item = 0; item < ItemCount; ++item) {
        if (item > 0)
            m_toolbar->addSeparator();
        m_toolbar->addWidget(m_controls[item]);
    }
    // The overflow button a narrow window shows is a control of its own.
    for (QToolButton *b : m_toolbar->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        b->setAccessibleName(QStringLiteral("More toolbar items"));
}

// The match is exact and case-sensitive. "Scales Item Identifier" is entry 3, so
// m_controls[Scales] comes back; an unknown identifier gives null, which the caller must test for.
SegmentedControl *MainToolbar::itemForItemIdentifier(const QString &identifier) const
{
    for (int item = 0; item < ItemCount; ++item)
        if (identifier == QLatin1String(kIdentifiers[item]))
            return m_controls[item];
    return nullptr;
}

// Only tooltips are replaced, looked up again by each segment's image name, so segments and their
// selection are left alone.
void MainToolbar::setLanguage(int lang)
{
    for (SegmentedControl *control : m_controls)
        for (int tag = 0; tag < control->segmentCount(); ++tag)
            control->setToolTip(tag, AppResources::toolbarTooltip(control->imageName(tag), lang));
}

} // namespace lumavue
