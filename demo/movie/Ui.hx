import flash.text.TextField;
import flash.text.TextFieldAutoSize;
import flash.text.TextFormat;

/**
	Text fields drawn with the player's device font (no embedded fonts).
**/
class Ui {
	public static inline var FONT = "_sans";

	/** A one-line label that takes the width of its text. **/
	public static function label(text:String, size:Int, color:Int, bold = false):TextField {
		var field = base(size, color, bold);
		field.autoSize = TextFieldAutoSize.LEFT;
		field.text = text;
		return field;
	}

	/** A block of text that wraps at the width it is given; set its htmlText or text. **/
	public static function block(size:Int, color:Int):TextField {
		var field = base(size, color, false);
		field.multiline = true;
		field.wordWrap = true;
		return field;
	}

	/** The text for htmlText: markup characters written as entities. **/
	public static function escape(text:String):String {
		return StringTools.htmlEscape(text, true);
	}

	/** A run of text in a colour, for htmlText. **/
	public static function coloured(text:String, color:Int):String {
		return '<font color="#' + StringTools.hex(color, 6) + '">' + escape(text) + "</font>";
	}

	static function base(size:Int, color:Int, bold:Bool):TextField {
		var field = new TextField();
		field.defaultTextFormat = new TextFormat(FONT, size, color, bold);
		field.selectable = false;
		field.mouseEnabled = false;
		return field;
	}
}
