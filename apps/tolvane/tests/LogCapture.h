#pragma once
// Test helper: collects what is logged through spdlog's default logger while
// it lives (the lines' text only, no pattern), then puts the old logger back.
// Lines may come from any thread; Text() may be read while they come.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

class LogCapture {
public:
  LogCapture() : previous(spdlog::default_logger()), sink(std::make_shared<Sink>()) {
    sink->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const { return sink->Text(); }
  bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::string Text() {
      std::lock_guard<std::mutex> lock(mutex_);
      return text;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t line;
      formatter_->format(msg, line);
      text.append(line.data(), line.size());
    }
    void flush_() override {}

  private:
    std::string text;
  };

  std::shared_ptr<spdlog::logger> previous;
  std::shared_ptr<Sink> sink;
};
