// The settings file velmora.ini: "name=value" lines, no sections, read once
// at creation and written back whole after every change. Safe to use from
// several threads: each call reads or changes the lines under one lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "frame/Env.h"
#include "frame/LineList.h"
#include "frame/Text.h"

namespace velmora {

class TIni {
 public:
  // Reads the file at once if it exists; a file that exists but cannot be
  // read throws.
  TIni(const Env& env, Text path);

  Text GetS(TextView name, TextView defaultValue) const;
  bool GetB(TextView name, bool defaultValue) const;
  int32_t GetI(TextView name, int32_t defaultValue) const;
  double GetF(TextView name, double defaultValue) const;

  // Each form but the double one writes the whole file at once (throws on
  // failure, the new value staying in memory). An empty string removes the
  // line.
  void SetValue(TextView name, TextView value);
  void SetValue(TextView name, bool value);
  void SetValue(TextView name, int32_t value);
  void SetValue(TextView name, double value);
  // A string literal is a string, not a Boolean.
  void SetValue(TextView name, const char16_t* value) { SetValue(name, TextView(value)); }

  const Text& IniFilePath() const { return iniFilePath_; }
  LineList Lines() const;

 private:
  // Index of the first line whose name matches, or -1.
  int Find(TextView name) const;
  void Put(TextView name, TextView value);
  void Load();
  void Save();

  const Env& env_;
  const Text iniFilePath_;
  mutable std::mutex mutex_;
  LineList lines_;
};

}  // namespace velmora
