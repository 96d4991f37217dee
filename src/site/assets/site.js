// Niceties of the pages; each page reads well without them.
(function () {
  "use strict";

  // Tables whose columns sort on a click (or Enter/Space) on their heading.
  function sortable(table) {
    var heads = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(heads, function (th, column) {
      var button = document.createElement("button");
      button.type = "button";
      while (th.firstChild) button.appendChild(th.firstChild);
      th.appendChild(button);
      button.addEventListener("click", function () {
        var ascending = th.getAttribute("aria-sort") !== "ascending";
        Array.prototype.forEach.call(heads, function (other) { other.removeAttribute("aria-sort"); });
        th.setAttribute("aria-sort", ascending ? "ascending" : "descending");
        var numeric = th.classList.contains("number");
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = a.cells[column].textContent, y = b.cells[column].textContent;
          var order = numeric ? Number(x) - Number(y) : (x < y ? -1 : x > y ? 1 : 0);
          return ascending ? order : -order;
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  }
  document.querySelectorAll("table.sortable").forEach(sortable);

  // In a hex dump, the byte under the pointer and its character light up together.
  // A dump line: "xx:", 16 times " xx", three blanks, 16 characters.
  if (!(window.CSS && CSS.highlights && window.Highlight)) return;
  function caret(x, y) {
    if (document.caretPositionFromPoint) {
      var p = document.caretPositionFromPoint(x, y);
      return p && { node: p.offsetNode, offset: p.offset };
    }
    var r = document.caretRangeFromPoint && document.caretRangeFromPoint(x, y);
    return r && { node: r.startContainer, offset: r.startOffset };
  }
  document.querySelectorAll("pre.dump").forEach(function (pre) {
    pre.addEventListener("mousemove", function (event) {
      var at = caret(event.clientX, event.clientY);
      CSS.highlights.delete("hex-pair");
      if (!at || at.node.nodeType !== Node.TEXT_NODE) return;
      var text = at.node.data;
      var start = text.lastIndexOf("\n", at.offset - 1) + 1;
      var end = text.indexOf("\n", at.offset);
      var line = text.slice(start, end < 0 ? text.length : end);
      if (!/^[0-9a-f]{2}:( [0-9a-f]{2}){16}   /.test(line)) return;
      var column = at.offset - start, index = -1;
      if (column >= 3 && column < 51) index = Math.floor((column - 3) / 3);
      else if (column >= 54 && column < 70) index = column - 54;
      if (index < 0) return;
      var hex = new Range(), character = new Range();
      hex.setStart(at.node, start + 4 + 3 * index);
      hex.setEnd(at.node, start + 6 + 3 * index);
      character.setStart(at.node, start + 54 + index);
      character.setEnd(at.node, start + 55 + index);
      CSS.highlights.set("hex-pair", new Highlight(hex, character));
    });
    pre.addEventListener("mouseleave", function () { CSS.highlights.delete("hex-pair"); });
  });
})();
