#pragma once
// The HTTP application: the server, its routes and its start and stop hooks.
#include <optional>

#include <SQLiteCpp/Database.h>
#include <httplib.h>

#include "web/guarded_server.hpp"
#include "web/router.hpp"

namespace tarvelo {

class App {
 public:
  App();

  // Start hook: creates or upgrades the store, makes sure the first
  // administrator exists, deletes expired sessions, then starts the
  // background work of a desktop installation. Failures of the first three
  // propagate: the server must not start on a broken store.
  void start();

  // Stop hook: ends background work. Safe to call more than once.
  void stop();

  // Runs the start hook, binds HOST:PORT and serves until stop_serving().
  // Returns false when the port cannot be bound.
  bool serve();
  void stop_serving() { server_.stop(); }

  httplib::Server& server() { return server_; }

 private:
  void register_routes();

  web::GuardedServer server_;
  web::Router router_;
  // A connection held open while the server runs. Requests open and close
  // their own; without one always open, each of them is the store's only
  // connection, and SQLite rebuilds the WAL index when it opens and
  // checkpoints when it closes, holding the others off with a lock they
  // sleep on.
  std::optional<SQLite::Database> store_keeper_;
  bool stopped_ = false;
};

}  // namespace tarvelo
