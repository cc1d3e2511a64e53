// Numbers as the index stores them: little-endian, whatever the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

// The unsigned number in the N bytes at p, least significant first. The
// bytes are joined in one expression rather than a loop: every compiler
// then reads them as one load, which the scan of the records relies on.
template <std::size_t N>
constexpr std::uint64_t get_le(std::span<const std::uint8_t, N> p)
{
    static_assert(N <= 8);
    return [p]<std::size_t... I>(std::index_sequence<I...>)
    {
        return ((std::uint64_t{p[I]} << (8 * I)) | ...);
    }
    (std::make_index_sequence<N>{});
}

// Stores the low N bytes of v at p, least significant first.
template <std::size_t N>
constexpr void put_le(std::span<std::uint8_t, N> p, std::uint64_t v)
{
    static_assert(N <= 8);
    for (std::size_t i = 0; i < N; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
