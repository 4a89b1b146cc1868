#pragma once
// The SQLite layer in one include: Database, Statement, Transaction and SqliteError.

#include "base/sqlite/database.hpp"
#include "base/sqlite/error.hpp"
#include "base/sqlite/statement.hpp"
#include "base/sqlite/transaction.hpp"
