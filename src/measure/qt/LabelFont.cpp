#include "measure/qt/LabelFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace lumavue {

QFont labelFont(int textSize)
{
    // The system font needs the GUI platform; headless tools get Qt's default family.
    QFont f = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
        : QFont();
    f.setPixelSize(textSize);
    f.setWeight(QFont::Light);
    return f;
}

} // namespace lumavue
