/*
 * Replaces Qt's process-wide message handler for the life of one object and searches the text it
 * gathered. A handler is a plain function pointer, so the lines, the mutex and the saved handler
 * are static; only one instance may therefore be alive at a time.
 */
#pragma once

// Collects the program's log lines (from any thread) while it exists, with the diagnostic
// (info) lines shown as `--verbose` shows them.

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace lumavue::test {

class LogCapture {
public:
    LogCapture()
    {
        // The lines outlive each instance, so an earlier test's lines would otherwise be counted
        // here.
        clear();
        QLoggingCategory::setFilterRules(QStringLiteral("lumavue.*.info=true"));
        s_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }

    // Counts lines that contain the fragment; two hits in one line count once.
    int count(const std::string &fragment) const
    {
        std::lock_guard lock(mutex());
        return int(std::count_if(lines().begin(), lines().end(),
                                 [&](const std::string &l) { return l.find(fragment) != std::string::npos; }));
    }
    void clear()
    {
        std::lock_guard lock(mutex());
        lines().clear();
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        std::lock_guard lock(mutex());
        lines().push_back(message.toStdString());
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace lumavue::test
