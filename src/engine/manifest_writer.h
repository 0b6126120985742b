#pragma once
// Writes manifest lines into a manifest file that stays open for a whole packing run (the top bag's manifest,
// which the worker fills while the instrument bags are packed). The lines go to a temporary file beside the
// manifest, which takes the manifest's place only when the run commits it: a run that fails part-way (a
// full disk) or is stopped leaves the manifest as it was.

#include "bagger/file_system.h"
#include "bagger/manifest_map.h"

#include <QString>

#include <memory>

class ManifestWriter {
public:
    // Opens the manifest for writing afresh. Throws std::runtime_error.
    void open(const QString& path, const WriteFault& fault = {});
    // One "<checksum>  <path>" line. Throws std::runtime_error for a path a manifest line cannot hold, or
    // when the line cannot be written (the lines so far are then dropped).
    void write_line(const QString& checksum, const QString& path);
    // One line for each entry of a map, in its order, the path prefixed by `prefix` (a bag's entries in the
    // top bag's manifest: "data/<bag>/"). As write_line, line by line, but without a text made per line.
    void write_lines(const ManifestMap& map, const QString& prefix);
    // Puts the lines written in place of the manifest, flushed to the device. Throws std::runtime_error
    // (the manifest then stays as it was).
    void commit();
    // Drops the lines written; the manifest stays as it was.
    void close();
    bool is_open() const { return file_ && file_->is_open(); }

private:
    std::unique_ptr<ReplacingFile> file_;
};
