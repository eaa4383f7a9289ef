/*
 * Gives capture sample formats short lowercase names, and tells which sample format a data
 * callback takes. The two functions share no state and may be called in any order.
 */
#include "audio/capture_layer.h"

namespace lirra {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I24:
      return "i24";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::I64:
      return "i64";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U24:
      return "u24";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::U64:
      return "u64";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
    case SampleFormat::DsdU8:
      return "dsdu8";
    case SampleFormat::DsdU16:
      return "dsdu16";
    case SampleFormat::DsdU32:
      return "dsdu32";
  }
  // Reached only by a value outside the listed enumerators.
  return "";
}

SampleFormat data_callback_format(const DataCallback& callback) {
  // Indexed by callback.index(): 0 gives F32, 1 I16, 2 U16, 3 I32.
  constexpr SampleFormat by_index[] = {SampleFormat::F32, SampleFormat::I16, SampleFormat::U16,
                                       SampleFormat::I32};
  return by_index[callback.index()];
}

}  // namespace lirra
