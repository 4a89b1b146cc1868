/*
 * Reads the records about hosted workspaces from JSON and compares what is written back, or the
 * error, with an exact text. The suites cover the optional preparation, the optional list of
 * deleted workspaces, and the two responses that carry a quota. Together they fix which keys may
 * be absent and which fail the read.
 */
#include "matrix_core/bridge_workspace/records/hosted_workspaces.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

using Preparation = std::optional<WorkspacePreparationDto>;
using Deleted = std::optional<std::vector<RawDeletedHostedWorkspace>>;

// `publicKey` and `public_key` fill the same field, so giving both is a duplicate, and errors use
// the first spelling. Missing keys are reported in field order at the closing brace: with only
// `id` and `publicKey` given, `name` is named before `fingerprint`. Null at the top means no
// preparation, but a null repository list fails.
SERVICE_GOLDEN_SUITE(PreparationRead, Preparation, read_body)
SERVICE_GOLDEN_CASES(
    PreparationRead,
    Case{
        "SnakeCaseKey",
        R"({"id":"p","name":"N","public_key":"ssh-ed25519 K","fingerprint":"F","repositories":[]})",
        R"({"id":"p","name":"N","publicKey":"ssh-ed25519 K","fingerprint":"F","repositories":[]})"},
    Case{"BothKeysDuplicate", R"({"publicKey":"a","id":"p","public_key":"b"})",
         "error: duplicate field `publicKey` at line 1 column 38"},
    Case{"MissingKeyNamesMainKey", R"({"id":"p","name":"N","fingerprint":"F","repositories":[]})",
         "error: missing field `publicKey` at line 1 column 57"},
    Case{"FirstMissingIsName", R"({"id":"p","publicKey":"k"})",
         "error: missing field `name` at line 1 column 26"},
    Case{"NullRepositoriesFails",
         R"({"id":"p","name":"N","publicKey":"k","fingerprint":"F","repositories":null})",
         "error: invalid type: null, expected a sequence at line 1 column 74"},
    Case{"RepositoryWithoutKeys",
         R"({"id":"p","name":"N","publicKey":"k","fingerprint":"F","repositories":[{}]})",
         "error: missing field `url` at line 1 column 73"},
    Case{"NullIsNone", "null", "null"},
    Case{"ArrayForms", R"(["p","N","k","F",[["https://git/r","src"]]])",
         R"({"id":"p","name":"N","publicKey":"k","fingerprint":"F",)"
         R"("repositories":[{"url":"https://git/r","directory":"src"}]})"});

// An empty object is a valid entry with five nulls, while a time must be a whole number.
SERVICE_GOLDEN_SUITE(DeletedRead, Deleted, read_body)
SERVICE_GOLDEN_CASES(
    DeletedRead,
    Case{"EmptyObject", "[{}]",
         R"([{"id":null,"name":null,"deleted_at":null,"source_type":null,"source_id":null}])"},
    Case{"FractionFails", R"([{"deleted_at":1.5}])",
         "error: invalid type: floating point `1.5`, expected u64 at line 1 column 18"});

// The workspace and the preparation may both be absent, but the quota must be there.
SERVICE_GOLDEN_SUITE(CreateRead, RawCreateHostedWorkspaceResponse, read_body)
SERVICE_GOLDEN_CASES(
    CreateRead,
    Case{
        "NeitherWorkspaceNorPreparation",
        R"({"preparation":null,"hosted_quota":{"used":1,"limit":3,"remaining":2}})",
        R"({"workspace":null,"preparation":null,"hosted_quota":{"used":1,"limit":3,"remaining":2}})"},
    Case{"QuotaRequired", R"({"workspace":null})",
         "error: missing field `hosted_quota` at line 1 column 18"});

// The list that was not sent is written as null, not as an empty array.
SERVICE_GOLDEN_SUITE(ManagedRead, RawManagedWorkspaceListResponse, read_body)
SERVICE_GOLDEN_CASES(
    ManagedRead,
    Case{
        "DeletedList",
        R"({"deleted_workspaces":[{"id":"d","deleted_at":5}],"hosted_quota":{"used":0,"limit":0,"remaining":0}})",
        R"({"workspaces":null,"deleted_workspaces":[{"id":"d","name":null,"deleted_at":5,)"
        R"("source_type":null,"source_id":null}],"hosted_quota":{"used":0,"limit":0,"remaining":0}})"});

}  // namespace
