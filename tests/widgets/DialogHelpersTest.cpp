/*
 * Checks the placement of a dialog over its parent window and the setup of an OK and Cancel button
 * pair. It brings its own main because widgets need a live QApplication.
 */
#include "widgets/DialogButtons.h"
#include "widgets/DialogPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace lumavue;

TEST(DialogPlacement, CentredOverTheParentAnd77PointsBelowItsTop)
{
    struct Case {
        QRect parent;
        int dialogWidth;
        QPoint expected;
    };
    // The expected x is the parent's x plus half the spare width, and y is the parent's y plus 77.
    // In the last case the spare width is -101, and integer division drops the fraction to give
    // -50, so x is 40 - 50 = -10; rounding down would give -11.
    const Case cases[] = {
        {{100, 50, 800, 600}, 300, {350, 127}},
        {{0, 0, 801, 400}, 300, {250, 77}},     // an odd spare width rounds towards the left
        {{40, 10, 200, 100}, 301, {-10, 87}},   // wider than the parent: overhangs both sides
    };
    for (const Case &c : cases) {
        QWidget parent;
        parent.setGeometry(c.parent);
        QDialog dialog;
        dialog.setFixedSize(c.dialogWidth, 120);
        placeDialogOnParent(&dialog, &parent);
        EXPECT_EQ(dialog.pos(), c.expected) << c.parent.x() << "," << c.parent.width() << " / " << c.dialogWidth;
    }

    // Without a parent the dialog stays where it is.
    QDialog dialog;
    dialog.move(12, 34);
    placeDialogOnParent(&dialog, nullptr);
    EXPECT_EQ(dialog.pos(), QPoint(12, 34));
}

TEST(DialogButtons, OkAndCancelAreNamedAndOkIsTheDefault)
{
    QDialog dialog;
    const OkCancelButtons buttons = makeOkCancelButtons(&dialog);
    // Fatal, since the checks below dereference the box.
    ASSERT_NE(buttons.box, nullptr);
    EXPECT_EQ(buttons.box->parent(), &dialog);
    EXPECT_EQ(buttons.box->buttonRole(buttons.ok), QDialogButtonBox::AcceptRole);
    EXPECT_EQ(buttons.box->buttonRole(buttons.cancel), QDialogButtonBox::RejectRole);
    EXPECT_EQ(buttons.ok->objectName(), QStringLiteral("okButton"));
    EXPECT_EQ(buttons.cancel->objectName(), QStringLiteral("cancelButton"));
    EXPECT_EQ(buttons.ok->accessibleName(), QStringLiteral("OK"));
    EXPECT_EQ(buttons.cancel->accessibleName(), QStringLiteral("Cancel"));
    EXPECT_EQ(buttons.ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(buttons.cancel->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(buttons.ok->isDefault());
    EXPECT_FALSE(buttons.cancel->isDefault());
}

// The helpers need a QApplication; the offscreen platform needs no display.
int main(int argc, char **argv)
{
    // Must come before the QApplication, which loads the platform plugin as it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
