-- The Lua twins of programs.pasm, for lua5.4 and luajit alike (no integer
-- division or bit operators: masks of non-negative values are % 2^k). Each
-- answers what its twin answers, as a signed 32-bit value.
--   lua programs.lua NAME ARG...            prints NAME(ARG...)
--   lua programs.lua --time R NAME:ARG:ARG ...  per case: "NAME seconds result",
--                                             the best of R runs

local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end

local function loop(n) local s = 0 for i = 1, n do s = s + i end return s end

local function sieve(n)
  local a = {}
  for i = 2, n - 1 do a[i] = 1 end
  local i = 2
  while i * i < n do
    if a[i] ~= 0 then for j = i * i, n - 1, i do a[j] = 0 end end
    i = i + 1
  end
  local c = 0
  for k = 2, n - 1 do c = c + a[k] end
  return c
end

local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end

local function matmul(n)
  local a, b, c = {}, {}, {}
  for i = 0, n * n - 1 do
    a[i] = (i * 7) % 32
    b[i] = (i * 3 + 1) % 16
  end
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      local s = 0
      for k = 0, n - 1 do s = s + a[i * n + k] * b[k * n + j] end
      c[i * n + j] = s
    end
  end
  local s = 0
  for i = 0, n * n - 1 do s = s + c[i] end
  return s
end

local function records(n, rounds)
  local r = {}
  for i = 0, n - 1 do
    r[i] = {x = (i * 3) % 1024, y = (i * 5) % 1024, vx = i % 8 - 3, vy = i % 4 - 1, life = i % 64 + 1}
  end
  local rebirths = 0
  for _ = 1, rounds do
    for i = 0, n - 1 do
      local p = r[i]
      p.x = p.x + p.vx
      if p.x < 0 or p.x > 1023 then p.vx = -p.vx end
      p.y = p.y + p.vy
      if p.y < 0 or p.y > 1023 then p.vy = -p.vy end
      p.life = p.life - 1
      if p.life == 0 then
        p.life = 64
        rebirths = rebirths + 1
      end
    end
  end
  local s = rebirths
  for i = 0, n - 1 do s = s + r[i].x + r[i].y end
  return s
end

local function hash(n)
  local b = {}
  for i = 0, n - 1 do b[i] = (i * 7 + 3) % 256 end
  local h = 0
  for i = 0, n - 1 do h = (h * 31 + b[i]) % 4294967296 end
  return h % 2147483648
end

local function isort(n)
  local a, x = {}, 1
  for i = 0, n - 1 do
    x = (x * 1103 + 12345) % 65536
    a[i] = x
  end
  for i = 1, n - 1 do
    local v, j = a[i], i - 1
    while j >= 0 and a[j] > v do
      a[j + 1] = a[j]
      j = j - 1
    end
    a[j + 1] = v
  end
  local s = 0
  for i = 0, n - 1 do s = s + (i % 16) * a[i] end
  return s
end

local function f2(a, b)
  local t = a * 3 + b
  if t % 4 < 2 then return t - b * 2 end
  return t + a
end
local function f3(a, b, c)
  local t = a + b - c
  if t < 0 then return c - t end
  return t - c * 2
end
local function calls(n)
  local acc = 0
  for i = 0, n - 1 do acc = (acc + f3(f2(i, acc % 1024), i, 7)) % 1048576 end
  return acc
end

local function mixed(n)
  local x, a, b = 1, 0, 0
  for _ = 1, n do
    x = (x * 1103 + 12345) % 65536
    if x < 32768 then a = a + x else b = b - x end
  end
  return a + b
end

local function loop3(n)
  local s, t = 0, 0
  for i = n, 1, -1 do
    s = s + i
    t = t + 3
  end
  return s + t
end

local function queens(n)
  local cols, sums, diffs = {}, {}, {}
  for i = 0, 2 * n do cols[i], sums[i], diffs[i] = 0, 0, 0 end
  local function row(r)
    if r == n then return 1 end
    local count = 0
    for c = 0, n - 1 do
      if cols[c] == 0 and sums[r + c] == 0 and diffs[r - c + n] == 0 then
        cols[c], sums[r + c], diffs[r - c + n] = 1, 1, 1
        count = count + row(r + 1)
        cols[c], sums[r + c], diffs[r - c + n] = 0, 0, 0
      end
    end
    return count
  end
  return row(0)
end

local function mandel(n)
  local step, count = 2.5 / n, 0
  for r = 0, n - 1 do
    local ci = r * step - 1.25
    for c = 0, n - 1 do
      local cr = c * step - 2.0
      local zr, zi, k = 0.0, 0.0, 0
      while true do
        if k >= 64 then
          count = count + 1
          break
        end
        local rr, ii = zr * zr, zi * zi
        if rr + ii > 4.0 then break end
        zi = zi * zr * 2.0 + ci
        zr = rr - ii + cr
        k = k + 1
      end
    end
  end
  return count
end

local function bubble(n)
  local a, x = {}, 7
  for i = 0, n - 1 do
    x = (x * 1103 + 12345) % 65536
    a[i] = x
  end
  local swaps, swapped = 0, true
  while swapped do
    swapped = false
    for i = 0, n - 2 do
      if a[i] > a[i + 1] then
        a[i], a[i + 1] = a[i + 1], a[i]
        swapped = true
        swaps = swaps + 1
      end
    end
  end
  return swaps + a[0] + a[n - 1]
end

local fns = {
  fib = fib, loop = loop, sieve = sieve, tak = tak, matmul = matmul, records = records, hash = hash,
  isort = isort, calls = calls, mixed = mixed, fibdec = fib, takdec = tak, loop3 = loop3, queens = queens,
  mandel = mandel, bubble = bubble, main = function() return 0 end,
}

-- The answer as the machine's signed 32-bit word.
local function w32(v)
  v = v % 4294967296
  if v >= 2147483648 then v = v - 4294967296 end
  return string.format("%d", v)
end

if arg[1] == "--time" then
  local rounds = tonumber(arg[2])
  for i = 3, #arg do
    local parts = {}
    for p in string.gmatch(arg[i], "[^:]+") do parts[#parts + 1] = p end
    local f, a, best, result = fns[parts[1]], {}, math.huge, 0
    for k = 2, #parts do a[#a + 1] = tonumber(parts[k]) end
    for _ = 1, rounds do
      local t = os.clock()
      result = f(a[1], a[2], a[3])
      best = math.min(best, os.clock() - t)
    end
    print(string.format("%s %.6f %s", parts[1], best, w32(result)))
  end
elseif arg[1] then
  print(w32(fns[arg[1]](tonumber(arg[2]), tonumber(arg[3]), tonumber(arg[4]))))
end
