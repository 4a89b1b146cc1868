// The copy constructor and copy assignment of ReadModel (matrix_core/read_model/read_model.hpp),
// apart from the rest of the model's code in read_model.cpp: copying reaches into every map of the
// model and every record they hold, and costs more to compile than that file's own code.
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::store {

ReadModel::ReadModel(const ReadModel&) = default;
ReadModel& ReadModel::operator=(const ReadModel&) = default;

}  // namespace matrix_core::store
