// VKTV4Migration: moves, once, what the previous generation of the kit kept in
// the user defaults under keys of its own into the named data stores that the
// present modules read (VKTV4MigrationKeys.h), and removes the legacy keys.
//
// The legacy store is the preferences domain of the app group's suite (or the
// standard domain without an app group): the same in-process domain the data
// stores write to, so the migration and the configuration module, which may
// write its own store meanwhile, never rewrite the file from a stale copy.
//
// The legacy key "WRDK1" marks a migration still to do; it is removed last,
// after every section, and a target key whose legacy key is absent is written
// with its default only while it holds no value. So a run interrupted at any
// point and run again ends as one clean run would have.
//
// The core bridge runs Migrate on the thread that creates it, before any
// extension registers. Static members only; any thread may call them (the
// domain serialises each read and write), though two migrations at once are
// not meant to happen. Nothing raises; an unexpected failure is logged.
#pragma once

#include <memory>

#include "platform/os/PreferencesDomain.h"

namespace QuorvaneRarodezirMobile {

class VKTV4Migration {
public:
    // Tag of the migration's log lines.
    static constexpr const char* LOG_TAG = "Configuration";

    VKTV4Migration() = delete;

    // Migrates when DefaultsNeedToMigrate says so; else does nothing and logs
    // nothing.
    static void Migrate();

    // Whether the legacy store holds any value under "WRDK1".
    static bool DefaultsNeedToMigrate();

    // The legacy store: the app group's suite when an app group is set, else
    // the standard domain. Null when the app group names no usable suite
    // (there is then nothing to migrate).
    static std::shared_ptr<PreferencesDomain> GetV4Defaults();
};

}  // namespace QuorvaneRarodezirMobile
