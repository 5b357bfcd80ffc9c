/*
 * Walks a plug-in file through its life in a child process and, in the parent, works out how far
 * it got. runProbe writes a record before each step, so the last "step" record names the call that
 * was under way if the child dies. probeVerdict replays those records, looks the step up in kSteps
 * and joins it with the way the child ended.
 */
#include "tools/selftest/probe.h"

#include "host/plugin_library.h"
#include "host/recording_host.h"

namespace ypselftest {

namespace {

struct Step {
    const char* name;           // as recorded
    const char* call;           // as a user reads it: "makeModule crashed (...)"
    const char* during;         // "timed out after 2 s (while in makeModule)"
    ProbeVerdict::Reached before;  // what worked when this step began
};
// The names must match those runProbe writes, in the same spelling. From "make" on, `before` stays
// at Described: Instance is granted only once the whole walk has succeeded.
constexpr Step kSteps[] = {
    {"load", "loading it", "loading it", ProbeVerdict::Reached::Nothing},
    {"describe", "getModuleProperties", "in getModuleProperties", ProbeVerdict::Reached::Loaded},
    {"make", "makeModule", "in makeModule", ProbeVerdict::Reached::Described},
    {"open", "Open", "in Open", ProbeVerdict::Reached::Described},
    {"block", "the first block", "playing the first block", ProbeVerdict::Reached::Described},
    {"close", "Close", "in Close", ProbeVerdict::Reached::Described},
    {"unload", "unloading it", "unloading it", ProbeVerdict::Reached::Described},
};

// Null for an unknown name, which probeVerdict treats as if no step had begun.
const Step* stepNamed(const std::string& name) {
    for (const Step& step : kSteps)
        if (name == step.name) return &step;
    return nullptr;
}

}  // namespace

void runProbe(const std::string& path, RecordWriter& out) {
    const auto fail = [&](const char* step, const std::string& why) { out.write({"problem", step, why}); };
    yphost::PluginLibrary library;
    out.write({"step", "load"});
    std::string error;
    if (!library.load(path, error)) return fail("load", error);
    out.write({"step", "describe"});
    yp::ModuleProperties properties{};
    library.getModuleProperties(0, &properties);
    {
        // This scope destroys the instance and then its host before the library is unloaded, as
        // their code may call into it. A crash in that destruction counts towards "close", the
        // last step recorded.
        yphost::RecordingHost host;
        host.keepCalls = false;
        out.write({"step", "make"});
        yphost::Instance instance(host, library);
        // Returning here leaves out "done"; the "problem" record decides the verdict instead.
        if (!instance.valid()) return fail("make", "makeModule(0, 1, ...) made no instance");
        out.write({"step", "open"});
        instance.connect();
        instance.allocateOutputs(64);
        instance.open();
        out.write({"step", "block"});
        instance.process(0, 64);
        out.write({"step", "close"});
        instance.close();
    }
    out.write({"step", "unload"});
    library.unload();
    out.write({"done"});
}

ProbeVerdict probeVerdict(const std::vector<Record>& records, const ChildEnd& end, int timeoutSeconds) {
    ProbeVerdict verdict;
    const Step* current = nullptr;
    for (const Record& record : records) {
        if (record[0] == "step" && record.size() == 2) {
            current = stepNamed(record[1]);
        } else if (record[0] == "problem" && record.size() == 3) {
            // A recorded problem is final, however the child ended afterwards, since its text is
            // more exact than the exit.
            verdict.reached = current != nullptr ? current->before : ProbeVerdict::Reached::Nothing;
            verdict.problem = record[2];
            return verdict;
        } else if (record[0] == "done") {
            // "done" counts only with a clean exit. A child that dies after writing it falls
            // through to the switch below, with unloading as its current step.
            if (end.how == ChildEnd::How::Exited && end.exitCode == 0) {
                verdict.reached = ProbeVerdict::Reached::Instance;
                return verdict;
            }
        }
    }
    // If the last step is "make" and the child died of signal 11 on Linux, the result is
    // "makeModule crashed (signal 11, Segmentation fault)" with Described reached.
    const std::string call = current != nullptr ? current->call : "starting the probe";
    verdict.reached = current != nullptr ? current->before : ProbeVerdict::Reached::Nothing;
    switch (end.how) {
        case ChildEnd::How::Crashed: verdict.problem = call + " crashed (" + end.what + ")"; break;
        case ChildEnd::How::TimedOut:
            verdict.problem = timedOutAfter(timeoutSeconds) + " (while " + (current != nullptr ? current->during : "starting the probe") + ")";
            verdict.timedOut = true;
            break;
        case ChildEnd::How::NotStarted: verdict.problem = end.what; break;
        case ChildEnd::How::Interrupted: verdict.problem = "stopped"; break;
        // Reached without a problem record, so even exit code 0 is reported as a crash when "done"
        // is absent: the call ended the process itself.
        case ChildEnd::How::Exited:
            verdict.problem = call + " crashed (exit code " + std::to_string(end.exitCode) + ")";  // as a sanitizer ends it
            break;
    }
    return verdict;
}

}  // namespace ypselftest
