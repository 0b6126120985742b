#include "engine/package_log.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>

namespace {

// Guards the registry of loggers (below) and the file each logger writes to.
std::mutex registry_mutex;
std::map<std::string, QString>& files() {
    static std::map<std::string, QString> paths;
    return paths;
}

// Level names as they stand in the log files.
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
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
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelNameFlag>('*').set_pattern("%Y-%m-%d %H:%M:%S %*:%n: %v");
    return formatter;
}

// The one sink a logger ever has. It writes to the package file attached to the logger or, while none is,
// passes the line on to the parent logger's route, filtered by the parent's level; a logger without a parent
// then writes nowhere. spdlog reads a logger's sink list without a lock in every thread that logs or flushes
// through it, so that list is never changed once the logger is made: switching files happens in here, under
// the route's own lock.
class RouteSink final : public spdlog::sinks::sink {
public:
    RouteSink(std::shared_ptr<spdlog::logger> parent, std::shared_ptr<RouteSink> parent_route)
        : parent_(std::move(parent)), parent_route_(std::move(parent_route)) {}

    void log(const spdlog::details::log_msg& msg) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (file_) {
                if (file_->should_log(msg.level))
                    file_->log(msg);
                return;
            }
        }
        if (parent_route_ && parent_->should_log(msg.level))
            parent_route_->log(msg);
    }
    void flush() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (file_) {
                file_->flush();
                return;
            }
        }
        if (parent_route_)
            parent_route_->flush();
    }
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    // Closes the attached file, then attaches what `open` returns (nothing for a null pointer). A line logged
    // meanwhile waits and goes to the new file; when `open` throws, the logger is left without a file.
    template <typename Open> void switch_file(Open&& open) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (file_) {
            file_->flush();
            file_.reset();
        }
        file_ = open();
    }

private:
    const std::shared_ptr<spdlog::logger> parent_;
    const std::shared_ptr<RouteSink> parent_route_;
    std::mutex mutex_;
    std::shared_ptr<spdlog::sinks::sink> file_;
};

struct Entry {
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<RouteSink> route;
};

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> loggers;
    return loggers;
}

const Entry& get_locked(const std::string& name) {
    auto& loggers = registry();
    const auto it = loggers.find(name);
    if (it != loggers.end())
        return it->second;
    std::shared_ptr<spdlog::logger> parent;
    std::shared_ptr<RouteSink> parent_route;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) {
        const Entry& up = get_locked(name.substr(0, dot));
        parent = up.logger;
        parent_route = up.route;
    }
    const auto route = std::make_shared<RouteSink>(std::move(parent), std::move(parent_route));
    const auto logger = std::make_shared<spdlog::logger>(name, route);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    return loggers.emplace(name, Entry{logger, route}).first->second;
}

spdlog::level::level_enum level_from_text(const QString& level) {
    if (level == QLatin1String("info"))
        return spdlog::level::info;
    if (level == QLatin1String("warning"))
        return spdlog::level::warn;
    if (level == QLatin1String("critical"))
        return spdlog::level::critical;
    return spdlog::level::debug;
}

} // namespace

std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return get_locked(name).logger;
}

void reset_logging(const std::string& logger_name, const QString& path, const QString& name,
                   const QString& level) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const Entry& entry = get_locked(logger_name);
    files().erase(logger_name);
    entry.logger->set_level(level_from_text(level));
    const QString file = QDir(path).filePath(QStringLiteral("data/%1_packager.log").arg(name));
    entry.route->switch_file([&]() -> std::shared_ptr<spdlog::sinks::sink> {
        // The file sink would make missing directories; a log belongs in an existing bag's data directory.
        if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
            throw std::runtime_error(QStringLiteral("[Errno 2] No such file or directory: '%1'")
                                         .arg(QDir::toNativeSeparators(file))
                                         .toStdString());
        try {
            auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                QDir::toNativeSeparators(file).toStdString(), true);
            sink->set_formatter(line_formatter());
            return sink;
        } catch (const spdlog::spdlog_ex& error) {
            throw std::runtime_error(error.what());
        }
    });
    files()[logger_name] = file;
}

void close_logging(const std::string& logger_name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    get_locked(logger_name).route->switch_file([] { return std::shared_ptr<spdlog::sinks::sink>(); });
    files().erase(logger_name);
}

QString logging_file(const std::string& logger_name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = files().find(logger_name);
    return it == files().end() ? QString() : it->second;
}
