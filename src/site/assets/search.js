// Search over a published collection, and the page that answers the links of
// an HTML catalog listing (vmedia.html). Pages opened from the file system
// may not fetch(), so every part of the search data is a classic script that
// hands its data to ZS.put; a search loads only the parts it needs.
var ZS = (function () {
  "use strict";

  var PAGE = 100;  // results shown at a time
  var parts = {}, waiting = {};
  var loaded = [];  // the parts loaded, in order (the tests read it)

  function put(name, data) {
    parts[name] = data;
    var callbacks = waiting[name] || [];
    delete waiting[name];
    callbacks.forEach(function (callback) { callback[0](data); });
  }

  function load(name) {
    return new Promise(function (resolve, reject) {
      if (Object.prototype.hasOwnProperty.call(parts, name)) return resolve(parts[name]);
      if (waiting[name]) return waiting[name].push([resolve, reject]);
      waiting[name] = [[resolve, reject]];
      loaded.push(name);
      var script = document.createElement("script");
      script.src = "search/" + name + ".js";
      script.onerror = function () {
        var callbacks = waiting[name] || [];
        delete waiting[name];
        callbacks.forEach(function (callback) { callback[1](new Error("search/" + name + ".js is missing")); });
      };
      document.head.appendChild(script);
    });
  }

  // FNV-1a, 32 bits, of the text's UTF-8 bytes: the hash the site was built with.
  function hash(text) {
    var bytes = new TextEncoder().encode(text), h = 0x811c9dc5;
    for (var i = 0; i < bytes.length; i++) {
      h ^= bytes[i];
      h = Math.imul(h, 16777619) >>> 0;
    }
    return h >>> 0;
  }

  function asciiLower(text) {
    return text.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); });
  }

  // Runs of letters (Latin-1 ones too) and digits, at least two long, in
  // upper case; a program line's own number is not a word.
  function words(text, programLine) {
    if (programLine) text = text.replace(/^ *[0-9]*/, "");
    var found = [];
    (text.match(/[A-Za-z0-9\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u00FF]+/g) || []).forEach(function (word) {
      if (word.length < 2) return;
      found.push(word.replace(/[a-z\u00E0-\u00F6\u00F8-\u00FE]/g, function (c) {
        return String.fromCharCode(c.charCodeAt(0) - 0x20);
      }));
    });
    return found;
  }

  function leadingNumber(line) {
    var match = /^ *([0-9]{1,9})/.exec(line);
    return match ? Number(match[1]) : 0;
  }

  // A catalog name pattern as the catalog listing takes it: at most 8 ASCII
  // characters; "*" any run, "?" one character, anything else itself, then
  // blanks to the name's 8 bytes.
  function namePattern(pattern) {
    if (pattern.length === 0 || pattern.length > 8 || /[^\u0000-\u007F]/.test(pattern)) return null;
    var source = pattern.replace(/[\\^$.+()[\]{}|]/g, "\\$&").replace(/\*/g, "[\\s\\S]*").replace(/\?/g, "[\\s\\S]");
    return new RegExp("^" + source + " *$");
  }
  function padded(name) { return (name + "        ").slice(0, 8); }

  function decode(flat) {
    var postings = [], id = 0;
    for (var i = 0; i + 1 < flat.length; i += 2) {
      id += flat[i];
      postings.push([id, flat[i + 1]]);
    }
    return postings;
  }

  // One query word: the files that hold it, with the line where it first stands.
  function wordList(meta, word) {
    return load("w-" + (hash(word) % meta.words)).then(function (part) {
      var entry = Object.prototype.hasOwnProperty.call(part, word) ? part[word] : null;
      if (!entry) return { word: word, count: 0, postings: [] };
      if (entry[1] === "p") return { word: word, count: entry[0], key: entry[2], firsts: entry[3], pages: {} };
      return { word: word, count: entry[0], postings: decode(entry.slice(1)) };
    });
  }
  // The page of a long list that would hold file `id`.
  function pageOf(list, id) {
    var low = 0, high = list.firsts.length - 1;
    while (low < high) {
      var middle = (low + high + 1) >> 1;
      if (list.firsts[middle] <= id) low = middle; else high = middle - 1;
    }
    return low;
  }
  function listPage(list, page) {
    if (!list.firsts) return Promise.resolve(page === 0 ? list.postings : null);
    if (page >= list.firsts.length) return Promise.resolve(null);
    if (list.pages[page]) return Promise.resolve(list.pages[page]);
    return load("wp-" + list.key + "-" + page).then(function (flat) {
      list.pages[page] = decode(flat);
      return list.pages[page];
    });
  }
  function holds(list, id) {
    if (list.count === 0) return Promise.resolve(false);
    var page = list.firsts ? pageOf(list, id) : 0;
    return listPage(list, page).then(function (postings) {
      if (!postings) return false;
      if (!postings.set) postings.set = new Set(postings.map(function (p) { return p[0]; }));
      return postings.set.has(id);
    });
  }

  function fileRow(meta, id) {
    return load("f-" + Math.floor(id / meta.filesPerPart)).then(function (rows) {
      return rows[id % meta.filesPerPart];
    });
  }

  // --- The results, as elements (text through textContent only) ---
  function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function resultItem(row, anchor, line) {
    var item = element("li");
    var link = element("a", "", row[3] || "(blank name)");
    link.href = row[0] + (anchor ? "#L" + anchor : "");
    item.appendChild(link);
    var where = row[1] + " \u00B7 platter " + row[2] + " \u00B7 " + row[4] + (row[5] ? " \u00B7 scratched" : "");
    if (anchor) where += " \u00B7 line " + anchor;
    item.appendChild(document.createTextNode(" "));
    item.appendChild(element("span", "where", where));
    if (line !== undefined) item.appendChild(element("pre", "", line));
    return item;
  }

  // A section of results fed by `next(count)`, which gives the next results
  // ({id, anchor, line}) and whether more may follow; `kind` names the search.
  function section(meta, container, heading, kind, next) {
    var box = element("section");
    box.setAttribute("data-kind", kind);
    box.appendChild(element("h2", "", heading));
    var list = element("ol"), note = element("p", "where"), shown = 0;
    box.appendChild(note);
    box.appendChild(list);
    container.appendChild(box);
    function more() {
      return next(PAGE).then(function (batch) {
        return Promise.all(batch.results.map(function (r) { return fileRow(meta, r.id); })).then(function (rows) {
          rows.forEach(function (row, i) {
            list.appendChild(resultItem(row, batch.results[i].anchor, batch.results[i].line));
          });
          shown += rows.length;
          note.textContent = batch.total !== undefined ? batch.total + (batch.total === 1 ? " file" : " files") : "";
          if (batch.progress) note.textContent = batch.progress;
          if (shown === 0 && !batch.more) note.textContent = "Nothing found.";
          if (batch.more) {
            var button = element("button", "", "More");
            button.type = "button";
            button.addEventListener("click", function () { box.removeChild(button); more(); });
            box.appendChild(button);
          }
        });
      });
    }
    return more();
  }

  // --- The three kinds of search ---
  function byName(meta, pattern) {
    var re = namePattern(pattern);
    if (!re) return null;
    var own = /[A-Za-z0-9]/.test(pattern[0]);
    var keys = pattern[0] === "*" || pattern[0] === "?" ? meta.names
      : [own ? pattern.charCodeAt(0).toString(16).toUpperCase() : "x"].filter(function (k) {
        return meta.names.indexOf(k) >= 0;
      });
    var names = null, next = 0, pending = [], total = 0, claimed = null;
    function isPattern(name) { return padded(name) === padded(pattern); }
    // The files of one name ([name, count, part]), from the part that holds its list.
    function filesOf(entry) {
      return load("np-" + entry[2]).then(function (part) {
        var ids = [], id = 0;
        part[entry[0]].forEach(function (delta) { id += delta; ids.push(id); });
        return ids;
      });
    }
    function place(id) {
      return fileRow(meta, id).then(function (row) { return row[1] + "\u0000" + row[2]; });
    }
    // The names that match, in name order, each with the count of its files.
    function gather() {
      return Promise.all(keys.map(function (k) { return load("n-" + k); })).then(function (lists) {
        names = [];
        lists.forEach(function (entries) {
          entries.forEach(function (entry) { if (re.test(padded(entry[0]))) names.push(entry); });
        });
        names.sort(function (a, b) { return a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0; });
        names.forEach(function (entry) { total += entry[1]; });
        var exact = names.filter(function (entry) { return isPattern(entry[0]); })[0];
        if (!exact || !/[*?]/.test(pattern)) return;
        // A pattern that is itself a name selects that name alone on a platter that holds it.
        total = undefined;
        return filesOf(exact).then(function (ids) { return Promise.all(ids.map(place)); }).then(function (places) {
          claimed = new Set(places);
        });
      });
    }
    return function (count) {
      var results = [];
      function step() {
        while (pending.length && results.length < count) results.push({ id: pending.shift() });
        if (results.length >= count || next >= names.length) return Promise.resolve();
        var entry = names[next++];
        return filesOf(entry).then(function (ids) {
          if (!claimed || isPattern(entry[0])) return ids;
          return Promise.all(ids.map(place)).then(function (places) {
            return ids.filter(function (id, i) { return !claimed.has(places[i]); });
          });
        }).then(function (ids) {
          pending = ids;
          return step();
        });
      }
      return (names ? Promise.resolve() : gather()).then(step).then(function () {
        return { results: results, total: total, more: pending.length > 0 || next < names.length };
      });
    };
  }

  function byWords(meta, query) {
    var wanted = words(query, false).filter(function (w, i, all) { return all.indexOf(w) === i; });
    if (wanted.length === 0) return null;
    var lists = null, page = 0, position = 0, finished = false, total;
    return function (count) {
      var results = [];
      function step() {
        if (finished || results.length >= count) return Promise.resolve();
        var driver = lists[0];
        return listPage(driver, page).then(function (postings) {
          if (!postings || position >= postings.length) {
            if (!postings || !driver.firsts) { finished = true; return; }
            page++;
            position = 0;
            return step();
          }
          var posting = postings[position++];
          return Promise.all(lists.slice(1).map(function (l) { return holds(l, posting[0]); })).then(function (held) {
            if (held.every(Boolean)) results.push({ id: posting[0], anchor: posting[1] });
            return step();
          });
        });
      }
      var ready = lists ? Promise.resolve() : Promise.all(wanted.map(function (w) { return wordList(meta, w); }))
        .then(function (found) {
          // The rarest word leads; the others are looked up for its files alone.
          lists = found.sort(function (a, b) { return a.count - b.count; });
          if (lists[0].count === 0) finished = true;
          if (lists.length === 1) total = lists[0].count;
        });
      return ready.then(step).then(function () {
        return { results: results, total: finished && total === undefined ? undefined : total, more: !finished };
      });
    };
  }

  function byRegex(meta, source, flags) {
    var re;
    try { re = new RegExp(source, flags.replace(/[^imsu]/g, "")); } catch (e) { return { error: e.message }; }
    var part = 0, file = 0, line = 0;
    return function (count) {
      var results = [];
      function step() {
        if (part >= meta.texts || results.length >= count) return Promise.resolve();
        return load("t-" + part).then(function (files) {
          for (; file < files.length && results.length < count; file++, line = 0) {
            var entry = files[file];
            for (; line < entry[2].length && results.length < count; line++) {
              var text = entry[2][line];
              if (re.test(text)) {
                results.push({ id: entry[0], anchor: entry[1] ? leadingNumber(text) : line + 1, line: text });
              }
            }
            if (line < entry[2].length) return;
          }
          part++;
          file = 0;
          line = 0;
          return step();
        });
      }
      return step().then(function () {
        var more = part < meta.texts;
        return { results: results, more: more,
                 progress: more ? "Searched " + part + " of " + meta.texts + " parts of the text so far." : undefined };
      });
    };
  }

  function queryOf(search) {
    var found = {};
    search.replace(/^\?/, "").split("&").forEach(function (pair) {
      if (!pair) return;
      var eq = pair.indexOf("=");
      var key = eq < 0 ? pair : pair.slice(0, eq), value = eq < 0 ? "" : pair.slice(eq + 1);
      value = value.replace(/\+/g, " ");
      try { value = decodeURIComponent(value); } catch (e) {
        value = value.replace(/%([0-9A-Fa-f]{2})/g, function (m, hex) { return String.fromCharCode(parseInt(hex, 16)); });
      }
      if (!(key in found)) found[key] = value;
    });
    return found;
  }

  function finish() { document.body.setAttribute("data-ready", "yes"); }
  function fail(error) {
    document.getElementById("status").textContent = "The search data can't be read: " + error.message;
    finish();
  }

  function searchPage() {
    var q = (queryOf(location.search).q || "").trim();
    var input = document.getElementById("q");
    input.value = q;
    var status = document.getElementById("status"), results = document.getElementById("results");
    if (!q) { status.textContent = "Type a file name, words or /a regular expression/ above."; return finish(); }
    document.title = q + " \u00B7 " + document.title;
    load("meta").then(function (meta) {
      var sections = [];
      var regex = /^\/(.*)\/([a-z]*)$/.exec(q);
      if (regex) {
        var search = byRegex(meta, regex[1], regex[2]);
        if (search.error) { status.textContent = "Not a regular expression: " + search.error; return; }
        sections.push(["Lines matching " + q, "regex", search]);
      } else {
        var names = byName(meta, q);
        if (names) sections.push(["Files named " + q, "names", names]);
        var text = byWords(meta, q);
        if (text) sections.push(["Text with the words " + words(q, false).join(" "), "words", text]);
      }
      if (sections.length === 0) status.textContent = "Nothing to search for in " + q + ".";
      return sections.reduce(function (chain, s) {
        return chain.then(function () { return section(meta, results, s[0], s[1], s[2]); });
      }, Promise.resolve());
    }).then(finish, fail);
  }

  // The links of an HTML catalog listing name a disk image by its file name
  // and a file by its catalog name; this page goes to that file's page.
  function vmediaPage() {
    var query = queryOf(location.search);
    var disk = query.diskname || "", name = query.filename, pretty = query.prettyprint === "1";
    var status = document.getElementById("status"), results = document.getElementById("results");
    var base = disk.replace(/^.*[\/\\]/, "");
    load("meta").then(function (meta) {
      return load("v-" + (hash(asciiLower(base)) % meta.vmedia));
    }).then(function (part) {
      var found = part[asciiLower(base)] || [];
      var narrowed = found.filter(function (image) { return image[0] === disk; });
      if (narrowed.length === 0) narrowed = found.filter(function (image) { return image[0].replace(/^.*\//, "") === base; });
      if (narrowed.length === 0) narrowed = found;
      var choices = [];
      narrowed.forEach(function (image) {
        if (name === undefined) return choices.push({ href: image[1], text: image[0] });
        image[2].forEach(function (file) {
          if (file[0] !== name) return;
          choices.push({ href: file[2] + (pretty && file[3] ? "#listd" : ""),
                         text: image[0] + " \u00B7 platter " + file[1] + " \u00B7 " + file[0] });
        });
      });
      if (choices.length === 1) {
        location.replace(choices[0].href);
        return;
      }
      if (choices.length === 0) {
        status.textContent = narrowed.length === 0 ? "No image named " + disk + " is in this collection."
          : "The image " + disk + " holds no file named " + name + ".";
      } else {
        status.textContent = "Several files answer this link:";
      }
      var list = element("ul");
      choices.forEach(function (choice) {
        var item = element("li"), link = element("a", "", choice.text);
        link.href = choice.href;
        item.appendChild(link);
        list.appendChild(item);
      });
      results.appendChild(list);
      finish();
    }).catch(fail);
  }

  return { put: put, load: load, loaded: loaded, hash: hash, words: words, namePattern: namePattern,
           searchPage: searchPage, vmediaPage: vmediaPage };
})();
