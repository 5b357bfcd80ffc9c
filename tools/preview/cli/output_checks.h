// The preview's outputs checked before anything is read: where each one goes, and whether it may go
// there. An output lands only on a file of its own kind that is none of the run's inputs, or on none.
#pragma once

#include <string>
#include <vector>

#include "tools/common/expected.h"
#include "tools/common/file_handles.h"
#include "tools/common/output_files.h"
#include "tools/preview/cli/options.h"
#include "tools/preview/cli/output_table.h"

namespace yppreview {

struct PlannedOutput {
    const OutputRow* row;
    yptool::OutputPlace place;
};

struct OutputPlan {
    std::vector<PlannedOutput> outputs;  // the outputs asked for, in the table's order
    // The run's inputs, held from the check on: the MIDI file, the plug-in file, this program and the
    // keyboard graphic (those that exist).
    yptool::HeldFile midi, plugin, program, graphic;

    std::vector<yptool::FileIdentity> inputs() const;  // what no output may replace
    bool toStandardOutput() const;                      // whether an output is "-"
};

// Places every output asked for and holds the inputs. Fails, with one line naming the output, when an
// output has no folder to go in or its name cannot be followed: a file problem (exit code 1).
yptool::Expected<OutputPlan> placeOutputs(const Options& options, const std::string& modulePath);

// Refuses, with one line, an output that is a folder or anything but a file, one of the inputs, the
// place of another output, a file whose name does not end as its kind's does, or a program or a
// library: a command line the preview does not take (exit code 2).
yptool::Expected<void> refuseOutputs(const OutputPlan& plan);

}  // namespace yppreview
