#pragma once
// Shared fixture: a fresh database file per test, with the schema created.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "config/config.hpp"
#include "store/db.hpp"

namespace tarvelo::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tarvelo-unit-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    Config c = load_config();
    c.DB_PATH = (dir_ / "dashboard.db").string();
    set_config(c);
    store::init_db();
  }
  void TearDown() override {
    clock::reset();
    store::close_idle_connections();  // lets the folder go (Windows keeps open files)
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string db_path() const { return (dir_ / "dashboard.db").string(); }

  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

}  // namespace tarvelo::testing
