/*
 * Hands out named spdlog loggers that live as long as the process and can be pointed at a log file
 * inside a bag. Dots in a name form a tree: a new logger "a.b" has no file and passes its lines to
 * the sinks of "a" through a ParentSink. reset_logging swaps in a file sink, and close_logging
 * takes it away again. The public functions lock registry_mutex first and then work on the two
 * maps, so helpers they call must not lock it.
 */
#include "components/package_log.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>

namespace {

std::mutex registry_mutex;
std::map<std::string, std::shared_ptr<spdlog::logger>>& registry() {
    static std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    return loggers;
}
std::map<std::string, QString>& files() {
    static std::map<std::string, QString> paths;
    return paths;
}

// Level names as they stand in the log files.
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        // Levels without a case below, such as trace and debug, are written as DEBUG.
        const char* name = "DEBUG";
        switch (msg.level) {
        case spdlog::level::info:
            name = "INFO";
            break;
        case spdlog::level::warn:
            name = "WARNING";
            break;
        case spdlog::level::err:
            name = "ERROR";
            break;
        case spdlog::level::critical:
            name = "CRITICAL";
            break;
        default:
            break;
        }
        dest.append(name, name + std::char_traits<char>::length(name));
    }
    // spdlog clones custom flags along with their formatter; with no state to copy, a new object
    // is enough.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag must be added before set_pattern, which compiles the pattern and binds "%*" to it.
    // After the time a line reads like "WARNING:a.b: text".
    formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S %*:%n: %v");
    return formatter;
}

// Passes a child's lines to whatever file its parent writes at that moment, filtered by the parent's level.
class ParentSink : public spdlog::sinks::sink {
public:
    explicit ParentSink(std::string parent) : parent_(std::move(parent)) {}
    void log(const spdlog::details::log_msg& msg) override {
        std::lock_guard<std::mutex> lock(registry_mutex);
        // Looked up for each line, so a parent that has since moved to another file is followed.
        // at() finds it because get_locked registers the parent before it builds this sink, and
        // entries are not erased.
        const auto logger = registry().at(parent_);
        if (!logger->should_log(msg.level))
            return;
        for (const auto& sink : logger->sinks())
            if (sink->should_log(msg.level))
                sink->log(msg);
    }
    void flush() override {
        std::lock_guard<std::mutex> lock(registry_mutex);
        for (const auto& sink : registry().at(parent_)->sinks())
            sink->flush();
    }
    // Left empty: the sinks of the parent format the line with their own formatter.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::string parent_;
};

// Called with registry_mutex held, which is why it recurses into itself and not into get_logger.
// Asking for "a.b" also creates "a".
std::shared_ptr<spdlog::logger> get_locked(const std::string& name) {
    auto& loggers = registry();
    auto it = loggers.find(name);
    if (it != loggers.end())
        return it->second;
    auto logger = std::make_shared<spdlog::logger>(name);
    // Lets everything through, so the level of the parent decides what is kept until reset_logging
    // sets one here.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    loggers.emplace(name, logger);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        const std::string parent = name.substr(0, dot);
        get_locked(parent);
        logger->sinks().push_back(std::make_shared<ParentSink>(parent));
    }
    return logger;
}

spdlog::level::level_enum level_from_text(const QString& level) {
    if (level == QLatin1String("info"))
        return spdlog::level::info;
    if (level == QLatin1String("warning"))
        return spdlog::level::warn;
    if (level == QLatin1String("critical"))
        return spdlog::level::critical;
    // Any other text, "debug" included, gives debug.
    return spdlog::level::debug;
}

} // namespace

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return get_locked(name);
}

// Drops the old sinks before the new file is tried, so after a throw the logger has no sink and
// logging_file returns a null string for it.
void reset_logging(const std::string& logger_name, const QString& path, const QString& name,
                   const QString& level) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto logger = get_locked(logger_name);
    for (const auto& sink : logger->sinks())
        sink->flush();
    logger->sinks().clear();
    files().erase(logger_name);
    logger->set_level(level_from_text(level));
    const QString file = QDir(path).filePath(QStringLiteral("data/%1_packager.log").arg(name));
    // The file sink would make missing directories; a log belongs in an existing bag's data directory.
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
        throw std::runtime_error(QStringLiteral("[Errno 2] No such file or directory: '%1'")
                                     .arg(QDir::toNativeSeparators(file))
                                     .toStdString());
    try {
        // The true argument empties a file left from an earlier run.
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            QDir::toNativeSeparators(file).toStdString(), true);
        sink->set_formatter(line_formatter());
        logger->sinks().push_back(sink);
        files()[logger_name] = file;
    } catch (const spdlog::spdlog_ex& error) {
        throw std::runtime_error(error.what());
    }
}

void close_logging(const std::string& logger_name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto logger = get_locked(logger_name);
    for (const auto& sink : logger->sinks())
        sink->flush();
    logger->sinks().clear();
    files().erase(logger_name);
    const auto dot = logger_name.rfind('.');
    if (dot != std::string::npos)
        logger->sinks().push_back(std::make_shared<ParentSink>(logger_name.substr(0, dot)));
}

QString logging_file(const std::string& logger_name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = files().find(logger_name);
    return it == files().end() ? QString() : it->second;
}
