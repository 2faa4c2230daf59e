#include "tools/pictconv/batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#if !defined(_WIN32)
#include <sched.h>
#endif

#include "tools/pictconv/files.h"
#include "tools/pictconv/progress.h"

namespace pictconv {
namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// A plug-in loaded from a private copy of its file.
class PluginCopy {
public:
  PluginCopy() = default;
  PluginCopy(const PluginCopy &) = delete;
  PluginCopy &operator=(const PluginCopy &) = delete;
  ~PluginCopy() { vexlor::unloadPlugin(fio_); } // before file_ goes

  bool load(const std::string &pluginPath) {
    std::string error;
    std::error_code ec;
    if (!file_.createInTempDir(error) ||
        !fs::copy_file(pluginPath, file_.path(), fs::copy_options::overwrite_existing, ec)) {
      return false;
    }
    // Code that is about to be loaded: nobody else may change it first.
    fs::permissions(file_.path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
    if (ec || !vexlor::loadPlugin(file_.path(), fio_, error)) {
      return false;
    }
#if !defined(_WIN32)
    file_.remove(); // the loaded mapping stays; nothing is left to clean up
#endif
    return true;
  }
  const vexlor::FioExports &fio() const { return fio_; }

private:
  TempFile file_;
  vexlor::FioExports fio_;
};

// Standard error shared by the workers: the batch's bar and the lines that
// name failures, which wipe the bar and draw it again below them.
class Reporter {
public:
  Reporter(std::size_t total, bool bar) : total_(total), bar_(bar) {}

  void failed(const std::string &line) {
    std::lock_guard lock(mutex_);
    wipe();
    std::fprintf(stderr, "%s\n", line.c_str());
    draw();
  }
  void finished() {
    std::lock_guard lock(mutex_);
    ++done_;
    draw();
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (drawn_) {
      std::fputc('\n', stderr);
      std::fflush(stderr);
      drawn_ = false;
    }
  }

private:
  void wipe() {
    if (drawn_) {
      std::fprintf(stderr, "\r%*s\r", int(kWidth + 40), "");
      drawn_ = false;
    }
  }
  void draw() {
    if (!bar_) {
      return;
    }
    const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, ' ');
    std::fprintf(stderr, "\rpictconv [%s] %zu of %zu files", bar.c_str(), done_, total_);
    std::fflush(stderr);
    drawn_ = true;
  }

  static constexpr std::size_t kWidth = 30;
  std::mutex mutex_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool bar_;
  bool drawn_ = false;
};

// Converts one job; returns its exit status.
int runJob(const vexlor::FioExports &fio, const Job &job, const ConvertOptions &options,
           Reporter &reporter) {
  const Status done = convertFile(fio, job.in, job.out, job.format, options);
  if (done.code == Status::stopped || interrupted()) {
    reporter.failed("pictconv: " + job.inName + ": stopped; " + displayName(job.out, true) +
                    " was not written");
    return kExitStopped;
  }
  if (!done.good()) {
    const std::string named = done.stage == "output" ? displayName(job.out, true) : job.inName;
    reporter.failed("pictconv: " + named + ": " + done.stage + ": " + done.message);
    return kExitFailed;
  }
  return kExitOk;
}

// Names two outputs of one run would share. Windows file names do not tell
// letter case apart: there Photo.bmp and photo.bmp are one file.
std::string outputKey(const std::string &out) {
  std::string key = fs::absolute(out).lexically_normal().string();
#if defined(_WIN32)
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
#endif
  return key;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string> &names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      text += i + 1 == names.size() ? " and " : ", ";
    }
    text += names[i];
  }
  return text;
}

} // namespace

std::vector<std::string> sharedOutputs(const std::vector<Job> &jobs) {
  std::map<std::string, std::vector<std::size_t>> byOutput;
  std::vector<std::string> order;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string key = outputKey(jobs[i].out);
    std::vector<std::size_t> &inputs = byOutput[key];
    if (inputs.empty()) {
      order.push_back(key);
    }
    inputs.push_back(i);
  }
  std::vector<std::string> lines;
  for (const std::string &key : order) {
    const std::vector<std::size_t> &inputs = byOutput[key];
    if (inputs.size() < 2) {
      continue;
    }
    std::vector<std::string> names;
    for (const std::size_t i : inputs) {
      names.push_back(jobs[i].inName);
    }
    const std::string &out = jobs[inputs.front()].out;
    if (std::all_of(names.begin(), names.end(),
                    [&](const std::string &name) { return name == names.front(); })) {
      lines.push_back(names.front() + " is named " + std::to_string(names.size()) +
                      " times; it would become " + out + " each time");
    } else {
      const char *verb = names.size() == 2 ? " would both become " : " would all become ";
      lines.push_back(listed(names) + verb + out);
    }
  }
  return lines;
}

std::string displayName(const std::string &path, bool output) {
  if (isStandardStream(path)) {
    return output ? "standard output" : "standard input";
  }
  return path;
}

int defaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : int(std::min(cores, 256u));
}

namespace {

// The processors free for the batch now: those the process may run on,
// less the threads the machine runs elsewhere (the kernel's count of
// threads running or ready to run, pictconv's own thread aside).
int processorsFree() {
#if defined(_WIN32)
  return defaultWorkers();
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  const int own = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : defaultWorkers();
  int elsewhere = 0;
  if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
    double a = 0, b = 0, c = 0;
    int running = 0, total = 0;
    if (std::fscanf(f, "%lf %lf %lf %d/%d", &a, &b, &c, &running, &total) == 5 && running > 1) {
      elsewhere = running - 1;
    }
    std::fclose(f);
  }
  return std::max(1, std::min(own, defaultWorkers() - elsewhere));
#endif
}

// Pictures converted side by side share the processors: each copy of the
// plug-in codes a large picture's rows on its share of those free, so that
// the workers of all of them together are at most the processors free,
// unless VEXLOR_THREADS says otherwise. Set before any batch worker starts.
void shareThePluginsWorkers(int workers) {
  if (workers < 2 || std::getenv("VEXLOR_THREADS") != nullptr) {
    return;
  }
  const int share = std::max(1, processorsFree() / workers);
  const std::string value = std::to_string(share);
#if defined(_WIN32)
  SetEnvironmentVariableA("VEXLOR_THREADS", value.c_str());
#else
  setenv("VEXLOR_THREADS", value.c_str(), 0);
#endif
}

} // namespace

int runJobs(const vexlor::FioExports &fio, const std::string &pluginPath,
            const std::vector<Job> &jobs, int workers, const ConvertOptions &options, bool bar) {
  workers = std::max(1, std::min<int>(workers, int(jobs.size())));
  std::vector<std::unique_ptr<PluginCopy>> copies;
  for (int i = 1; i < workers; ++i) {
    auto copy = std::make_unique<PluginCopy>();
    if (!copy->load(pluginPath)) {
      break; // fewer workers, then; the first one has the plug-in already
    }
    copies.push_back(std::move(copy));
  }
  shareThePluginsWorkers(1 + int(copies.size()));

  Reporter reporter(jobs.size(), bar);
  std::atomic<std::size_t> next{0};
  std::atomic<int> worst{kExitOk};
  auto work = [&](const vexlor::FioExports &plugin) {
    while (!interrupted()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) {
        break;
      }
      const int status = runJob(plugin, jobs[i], options, reporter);
      reporter.finished();
      int seen = worst.load();
      while (status > seen && !worst.compare_exchange_weak(seen, status)) {
      }
    }
  };
  std::vector<std::thread> threads;
  for (const auto &copy : copies) {
    threads.emplace_back(work, std::cref(copy->fio()));
  }
  work(fio);
  for (std::thread &t : threads) {
    t.join();
  }
  reporter.end();
  return interrupted() ? kExitStopped : worst.load();
}

} // namespace pictconv
